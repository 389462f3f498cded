#pragma once
// Sign-up: creates an account in "users", signs in with it and goes to the home shell.
#include <gtkmm.h>

#include "app/pages/auth_page.h"
#include "platform/core/alive.h"
#include "platform/core/task.h"
#include "platform/widgets/busy_button.h"
#include "platform/widgets/form.h"

namespace korvel {

class SignUpPage : public AuthPage {
 public:
  SignUpPage();

  FormField& nameField() { return _name; }
  FormField& emailField() { return _email; }
  FormField& passwordField() { return _password; }
  FormField& confirmField() { return _confirm; }
  BusyButton& signUpButton() { return _signUp; }
  const std::string& errorMessage() const { return _errorMessage; }

  // The message for a failed sign-up, chosen from the failure's text.
  static std::string messageForFailure(const std::string& failureText);

 private:
  Task<void> signUp();
  void leave();
  void setErrorMessage(const std::string& message);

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
  bool _busy = false;
  std::string _errorMessage;
  Alive _alive;
};

}  // namespace korvel
