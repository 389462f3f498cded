#pragma once
// "Forgot password?" on the sign-in page, without GTK: the address rule, the request and what to
// say once it is sent. The server answers alike for addresses it does not know, and so does this.
#include <sigc++/sigc++.h>

#include <string>

#include "app/features/auth/text_rules.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

class ForgotPasswordState {
 public:
  explicit ForgotPasswordState(PocketBaseClient& pb) : _pb(pb) {}
  ForgotPasswordState(const ForgotPasswordState&) = delete;
  ForgotPasswordState& operator=(const ForgotPasswordState&) = delete;

  static TextRule emailRule();

  bool busy() const { return _busy; }
  // The confirmation once sent, or "Error: " and the failure; "" before.
  const std::string& message() const { return _message; }
  bool sent() const { return _sent; }

  // Sends the reset request for the trimmed address, its domain in lower case; nothing while busy.
  Task<void> send(std::string email);

  sigc::signal<void()>& signalChanged() { return _changed; }

  static constexpr const char* kSentMessage =
      "If an account exists for that address, we sent a link to reset the password.";

 private:
  PocketBaseClient& _pb;
  bool _busy = false;
  bool _sent = false;
  std::string _message;
  sigc::signal<void()> _changed;
  CancelScope _scope;
  Alive _alive;
};

}  // namespace korvel
