#pragma once
// Sign-in: user name and password against the backend's "users" collection. The page goes to
// "/" whenever the session gains a user record while it exists, so a sign-in that completes on
// the sign-up page above it lands on the home shell as well.
#include <gtkmm.h>

#include "app/pages/auth_page.h"
#include "platform/backend/auth_store.h"
#include "platform/core/alive.h"
#include "platform/core/task.h"
#include "platform/widgets/busy_button.h"
#include "platform/widgets/form.h"

namespace korvel {

class SignInPage : public AuthPage {
 public:
  SignInPage();
  ~SignInPage() override;

  FormField& usernameField() { return _username; }
  FormField& passwordField() { return _password; }
  BusyButton& signInButton() { return _signIn; }
  const std::string& errorMessage() const { return _errorMessage; }

 protected:
  void onWindowWidth(int width) override;

 private:
  Task<void> signIn();
  void setErrorMessage(const std::string& message);

  Gtk::Label _title;
  Form _form;
  FormField _username;
  FormField _password;
  Gtk::Label _error;
  BusyButton _signIn{"Sign In"};
  Gtk::Button _signUp;
  bool _busy = false;
  std::string _errorMessage;
  AuthStore::Subscription _subscription;
  Alive _alive;
};

}  // namespace korvel
