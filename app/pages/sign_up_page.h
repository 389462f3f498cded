#pragma once
// Sign-up: creates an account in "users", signs in with it and goes to the home shell. The work
// is its SignUpState's.
#include <gtkmm.h>

#include "app/features/auth/sign_up_state.h"
#include "app/pages/auth_page.h"
#include "platform/widgets/busy_button.h"
#include "platform/widgets/form.h"

namespace korvel {

class SignUpPage : public AuthPage {
 public:
  explicit SignUpPage(PocketBaseClient& pb);

  SignUpState& state() { return _state; }
  FormField& nameField() { return _name; }
  FormField& emailField() { return _email; }
  FormField& passwordField() { return _password; }
  FormField& confirmField() { return _confirm; }
  BusyButton& signUpButton() { return _signUp; }
  const std::string& errorMessage() const { return _state.errorMessage(); }

 private:
  void submit();
  void leave();
  void showState();

  SignUpState _state;
  Gtk::Box _topBar{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Button _back;
  Gtk::Label _heading;
  Form _form;
  FormField _name, _email, _password, _confirm;
  Gtk::Label _error;
  BusyButton _signUp{"Sign Up"};
  Gtk::Box _signInRow{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Label _haveAccount;
  Gtk::Button _signIn;
};

}  // namespace korvel
