#pragma once
// The password dialog's work without GTK: its field rules, and the change itself, which proves
// the current password, sends it along as the server requires, and signs in again with the new
// one because the change ends every earlier token.
#include <sigc++/sigc++.h>

#include <optional>
#include <string>

#include "platform/backend/pocketbase_client.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

class ChangePasswordState {
 public:
  explicit ChangePasswordState(PocketBaseClient& pb);
  ~ChangePasswordState();
  ChangePasswordState(const ChangePasswordState&) = delete;
  ChangePasswordState& operator=(const ChangePasswordState&) = delete;

  // The messages under the three fields; texts are judged as typed, lengths in characters.
  static std::optional<std::string> currentRule(const std::string& text);
  static std::optional<std::string> newRule(const std::string& text);
  static std::optional<std::string> confirmRule(const std::string& text, const std::string& newPassword);

  bool busy() const { return _busy; }

  // The dialog validated the fields. Emits signalDone on success, signalFailed with the text to
  // show otherwise.
  Task<void> change(std::string current, std::string newPassword, std::string confirmation);

  sigc::signal<void()>& signalChanged() { return _changed; }
  sigc::signal<void()>& signalDone() { return _done; }
  sigc::signal<void(std::string)>& signalFailed() { return _failed; }

  static constexpr size_t kMinLength = 8;

 private:
  PocketBaseClient& _pb;
  bool _busy = false;
  sigc::signal<void()> _changed;
  sigc::signal<void()> _done;
  sigc::signal<void(std::string)> _failed;
  CancelScope _scope;
  Alive _alive;
};

}  // namespace korvel
