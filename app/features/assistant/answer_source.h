#pragma once
// Where an assistant answer comes from. The text arrives in pieces, each handed on as it comes.
#include <functional>
#include <stdexcept>
#include <string>
#include <string>

#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

struct AnswerRequest {
  std::string title;        // the action's title and description make the instruction
  std::string description;
  std::string documentTitle;
  std::string text;         // the chosen pages' text
};

// An answer cut short by a cap (an endless line, an endless answer); the text before it stands.
class AnswerCapped : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The endpoint answered with an HTTP status other than success.
class AnswerStatusError : public std::runtime_error {
 public:
  AnswerStatusError(int status, const std::string& reason)
      : std::runtime_error("The assistant answered " + std::to_string(status) + (reason.empty() ? "" : " " + reason)),
        _status(status) {}
  int status() const { return _status; }

 private:
  int _status;
};

class AnswerSource {
 public:
  virtual ~AnswerSource() = default;
  // False when nothing is set up to answer; `setupHint()` then says how to set it up.
  virtual bool configured() const = 0;
  virtual std::string setupHint() const = 0;
  virtual Task<void> answer(AnswerRequest request, std::function<void(const std::string&)> onText,
                            CancelScope::Token token) = 0;
};

}  // namespace korvel
