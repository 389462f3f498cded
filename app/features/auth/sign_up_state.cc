/*
 * Turns the four form texts into an account and a session: one request creates the user, the next
 * signs in as that user. Busy is raised before the first request. A failure lowers it and sets the
 * message in one step, while success leaves it raised. The signed-up signal goes out only after
 * both requests have succeeded.
 */
#include "app/features/auth/sign_up_state.h"

#include "platform/backend/failure_message.h"
#include "platform/core/log.h"

namespace korvel {

TextRule SignUpState::nameRule() { return requiredText(genericMessage("Name")); }

TextRule SignUpState::emailRule() {
  return [](const std::string& text) -> std::optional<std::string> {
    if (trimmed(text).empty()) return "Please enter your email";
    if (!looksLikeEmail(text)) return "Please enter a valid email";
    return std::nullopt;
  };
}

TextRule SignUpState::passwordRule() { return requiredText(genericMessage("Password")); }

TextRule SignUpState::confirmRule(std::function<std::string()> password) {
  return [password = std::move(password)](const std::string& text) -> std::optional<std::string> {
    if (trimmed(text).empty()) return "Please confirm your password";
    if (text != password()) return "Passwords do not match";
    return std::nullopt;
  };
}

std::string SignUpState::messageForFailure(const std::string& failureText) {
  // The search is case-sensitive and "email" is tried first, so a text that names both fields
  // gives "Email already exists".
  if (failureText.find("email") != std::string::npos) return "Email already exists";
  if (failureText.find("username") != std::string::npos) return "Username already taken";
  return "Failed to create account";
}

void SignUpState::set(bool busy, std::string errorMessage) {
  _busy = busy;
  _errorMessage = std::move(errorMessage);
  _changed.emit();
}

Task<void> SignUpState::signUp(std::string name, std::string email, std::string password, std::string confirm) {
  if (_busy) co_return;
  set(true, "");
  auto watch = _alive.watch();
  email = withLowerCaseDomain(trimmed(email));
  password = trimmed(password);
  nlohmann::json body = {
      {"name", trimmed(name)},
      {"email", email},
      {"password", password},
      {"passwordConfirm", trimmed(confirm)},
  };
  try {
    auto users = _pb.collection("users", _scope.token());
    co_await users.create(body);
    co_await users.authWithPassword(email, password);
    if (!watch) co_return;
    _signedUp.emit();
  } catch (...) {
    if (!watch) co_return;  // the page is gone, and its requests with it
    auto error = std::current_exception();
    log("Sign-up failed: " + failureLogText(error));
    // These four kinds say nothing about the submitted data, so they keep their general wording.
    // Other failures are searched for the name of a field.
    switch (failureKind(error)) {
      case FailureKind::NoAnswer:
      case FailureKind::Unreachable:
      case FailureKind::ServerProblem:
      case FailureKind::Unreadable: set(false, failureMessage(error)); break;
      default: set(false, messageForFailure(failureLogText(error)));
    }
  }
}

}  // namespace korvel
