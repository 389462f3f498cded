#include "app/features/auth/sign_in_state.h"

#include "platform/backend/failure_message.h"
#include "platform/core/log.h"

namespace korvel {

SignInState::SignInState(PocketBaseClient& pb) : _pb(pb) {
  // Each session change that carries a user record means someone signed in.
  _subscription = _pb.authStore().subscribe([this](const AuthEvent& event) {
    if (event.record.is_object() && !event.record.empty()) _signedIn.emit();
  });
}

SignInState::~SignInState() = default;

TextRule SignInState::usernameRule() { return requiredText(genericMessage("Username")); }
TextRule SignInState::passwordRule() { return requiredText(genericMessage("Password")); }

std::string SignInState::messageForFailure(std::exception_ptr error) {
  // A silent, unreachable or failing server is not a wrong password; anything else at sign-in is.
  switch (failureKind(error)) {
    case FailureKind::NoAnswer:
    case FailureKind::Unreachable:
    case FailureKind::ServerProblem:
    case FailureKind::Unreadable: return failureMessage(error);
    default: return kFailureMessage;
  }
}

void SignInState::set(bool busy, std::string errorMessage) {
  _busy = busy;
  _errorMessage = std::move(errorMessage);
  _changed.emit();
}

Task<void> SignInState::signIn(std::string username, std::string password) {
  if (_busy) co_return;
  set(true, "");
  auto watch = _alive.watch();
  try {
    co_await _pb.collection("users", _scope.token()).authWithPassword(withLowerCaseDomain(trimmed(username)),
                                                                      trimmed(password));
    // Signed in: the session's change event has gone out; the page that showed this is being
    // replaced, and this state may be gone already.
  } catch (...) {
    if (!watch) co_return;  // the page is gone, and its request with it
    auto error = std::current_exception();
    log("Sign-in failed: " + failureLogText(error));
    set(false, messageForFailure(error));
  }
}

}  // namespace korvel
