#pragma once
// What the sign-in page shows and does, without GTK: the field rules, the busy flag and the error
// message, the request, and the session watch that says when someone has signed in.
#include <sigc++/sigc++.h>

#include <exception>
#include <optional>
#include <string>

#include "app/features/auth/text_rules.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

class SignInState {
 public:
  explicit SignInState(PocketBaseClient& pb);
  ~SignInState();
  SignInState(const SignInState&) = delete;
  SignInState& operator=(const SignInState&) = delete;

  static TextRule usernameRule();
  static TextRule passwordRule();

  bool busy() const { return _busy; }
  const std::string& errorMessage() const { return _errorMessage; }

  // Signs in with both texts trimmed (the page validated them); nothing while busy. Success keeps
  // the state busy: the session change has already sent the page on.
  Task<void> signIn(std::string username, std::string password);

  // Busy or the error message changed.
  sigc::signal<void()>& signalChanged() { return _changed; }
  // The session gained a user record, from this page or from sign-up above it.
  sigc::signal<void()>& signalSignedIn() { return _signedIn; }

  static constexpr const char* kFailureMessage = "Invalid username or password";
  // What a failed sign-in shows.
  static std::string messageForFailure(std::exception_ptr error);

 private:
  void set(bool busy, std::string errorMessage);

  PocketBaseClient& _pb;
  bool _busy = false;
  std::string _errorMessage;
  sigc::signal<void()> _changed;
  sigc::signal<void()> _signedIn;
  AuthStore::Subscription _subscription;  // ends with the state
  CancelScope _scope;
  Alive _alive;
};

}  // namespace korvel
