/*
 * Runs one reset request at a time and reports through the changed signal, once when the request
 * starts and once when it ends. Listeners then read the busy flag, the sent flag and the message.
 * A failed request ends as message text.
 */
#include "app/features/auth/forgot_password_state.h"

#include "platform/backend/failure_message.h"
#include "platform/core/log.h"

namespace korvel {

TextRule ForgotPasswordState::emailRule() {
  return [](const std::string& text) -> std::optional<std::string> {
    if (trimmed(text).empty()) return "Please enter your email";
    if (!looksLikeEmail(trimmed(text))) return "Please enter a valid email";
    return std::nullopt;
  };
}

Task<void> ForgotPasswordState::send(std::string email) {
  if (_busy) co_return;
  auto watch = _alive.watch();
  _busy = true;
  _sent = false;
  _message.clear();
  _changed.emit();
  try {
    co_await _pb.collection("users", _scope.token()).requestPasswordReset(withLowerCaseDomain(trimmed(email)));
    // The state may be destroyed while the request is out, so no member is touched before this
    // check.
    if (!watch) co_return;
    _sent = true;
    _message = kSentMessage;
  } catch (...) {
    if (!watch) co_return;
    auto error = std::current_exception();
    log("Asking for a password reset failed: " + failureLogText(error));
    _message = "Error: " + failureMessage(error);
  }
  _busy = false;
  _changed.emit();
}

}  // namespace korvel
