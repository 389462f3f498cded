#pragma once
// Work every caller awaits but that runs once, such as loading what a service starts from: the
// first caller runs it, callers that come while it runs wait for the same outcome, and after a
// failure (which all of them see) the next caller runs it again. Main loop only.
#include <functional>
#include <vector>

#include "platform/core/completion.h"
#include "platform/core/task.h"

namespace korvel {

class RunOnce {
 public:
  bool done() const { return _done; }

  // The owner of this RunOnce must outlive the call, as it does the work's own captures.
  Task<void> run(std::function<Task<void>()> work);

 private:
  bool _done = false, _running = false;
  std::vector<Completion<>> _waiters;
};

}  // namespace korvel
