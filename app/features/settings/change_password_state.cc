#include "app/features/settings/change_password_state.h"

#include <glib.h>

#include "platform/backend/failure_message.h"
#include "platform/core/log.h"

namespace korvel {

ChangePasswordState::ChangePasswordState(PocketBaseClient& pb) : _pb(pb) {}
ChangePasswordState::~ChangePasswordState() = default;

std::optional<std::string> ChangePasswordState::currentRule(const std::string& text) {
  if (text.empty()) return "Please enter your current password";
  return std::nullopt;
}

std::optional<std::string> ChangePasswordState::newRule(const std::string& text) {
  if (text.empty()) return "Please enter a new password";
  // Characters, not bytes: the server counts them the same way.
  const char* end = nullptr;
  size_t length = g_utf8_validate(text.c_str(), gssize(text.size()), &end) ? size_t(g_utf8_strlen(text.c_str(), -1))
                                                                           : text.size();
  if (length < kMinLength) return "Password must be at least 8 characters";
  return std::nullopt;
}

std::optional<std::string> ChangePasswordState::confirmRule(const std::string& text, const std::string& newPassword) {
  if (text.empty()) return "Please confirm your new password";
  if (text != newPassword) return "Passwords do not match";
  return std::nullopt;
}

Task<void> ChangePasswordState::change(std::string current, std::string newPassword, std::string confirmation) {
  if (_busy) co_return;
  auto watch = _alive.watch();
  PocketBaseClient pb = _pb;
  _busy = true;
  _changed.emit();
  try {
    const auto& record = pb.authStore().record();
    std::string identity = recordString(record, "email");
    if (identity.empty()) identity = recordString(record, "username");
    std::string id = recordString(record, "id");
    // Proves the current password before anything is changed.
    co_await pb.collection("users", _scope.token()).authWithPassword(identity, current);
    // From here on closing the dialog cancels nothing: a change the server made without the
    // sign-in that follows would leave a dead session.
    auto users = pb.collection("users");
    co_await users.update(id, nlohmann::json{{"oldPassword", current},
                                             {"password", newPassword},
                                             {"passwordConfirm", confirmation}});
    // The server has ended the token used so far; without a new one every later call would fail
    // and the next start would sign the user out.
    co_await users.authWithPassword(identity, newPassword);
    if (!watch) co_return;
    _busy = false;
    _changed.emit();
    _done.emit();
  } catch (...) {
    if (!watch) co_return;
    auto error = std::current_exception();
    log("Changing the password failed: " + failureLogText(error));
    _busy = false;
    _changed.emit();
    _failed.emit("Error: " + failureMessage(error));
  }
}

}  // namespace korvel
