#pragma once
// Sign-in: user name and password against the backend's "users" collection. The page goes to
// "/" whenever the session gains a user record while it is shown, so a sign-in that completes on
// the sign-up page above it lands on the home shell as well. The work is its SignInState's.
#include <gtkmm.h>

#include "app/features/auth/sign_in_state.h"
#include "app/features/auth/widgets/forgot_password_panel.h"
#include "app/pages/auth_page.h"
#include "platform/widgets/busy_button.h"
#include "platform/widgets/form.h"

namespace korvel {

class SignInPage : public AuthPage {
 public:
  explicit SignInPage(PocketBaseClient& pb);

  SignInState& state() { return _state; }
  FormField& usernameField() { return _username; }
  FormField& passwordField() { return _password; }
  BusyButton& signInButton() { return _signIn; }
  const std::string& errorMessage() const { return _state.errorMessage(); }
  ForgotPasswordPanel& forgotPassword() { return _forgot; }

 protected:
  void onWindowWidth(int width) override;

 private:
  void submit();
  void showState();

  SignInState _state;
  Gtk::Label _title;
  Form _form;
  FormField _username;
  FormField _password;
  Gtk::Label _error;
  BusyButton _signIn{"Sign In"};
  Gtk::Button _signUp;
  ForgotPasswordPanel _forgot;
};

}  // namespace korvel
