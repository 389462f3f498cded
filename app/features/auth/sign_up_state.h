#pragma once
// What the sign-up page shows and does, without GTK: the field rules, the busy flag and the error
// message, and the two requests that create the account and sign in with it.
#include <sigc++/sigc++.h>

#include <string>

#include "app/features/auth/text_rules.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

class SignUpState {
 public:
  explicit SignUpState(PocketBaseClient& pb) : _pb(pb) {}
  SignUpState(const SignUpState&) = delete;
  SignUpState& operator=(const SignUpState&) = delete;

  static TextRule nameRule();
  static TextRule emailRule();
  static TextRule passwordRule();
  // The confirmation must equal, untrimmed, what `password` reads when the rule runs.
  static TextRule confirmRule(std::function<std::string()> password);

  bool busy() const { return _busy; }
  const std::string& errorMessage() const { return _errorMessage; }

  // Creates the account from the trimmed texts and signs in with it (the page validated them);
  // nothing while busy. Closing the state aborts whichever of the two requests is out.
  Task<void> signUp(std::string name, std::string email, std::string password, std::string confirm);

  // Busy or the error message changed.
  sigc::signal<void()>& signalChanged() { return _changed; }
  // The account exists and is signed in.
  sigc::signal<void()>& signalSignedUp() { return _signedUp; }

  // The message for a failed sign-up, chosen from the failure's text.
  static std::string messageForFailure(const std::string& failureText);

 private:
  void set(bool busy, std::string errorMessage);

  PocketBaseClient& _pb;
  bool _busy = false;
  std::string _errorMessage;
  sigc::signal<void()> _changed;
  sigc::signal<void()> _signedUp;
  CancelScope _scope;
  Alive _alive;
};

}  // namespace korvel
