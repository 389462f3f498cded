#pragma once
// "Forgot password?" under the sign-in form: the link opens a field for the account's e-mail and
// a button that asks the server for a reset link; the answer shows below it.
#include <gtkmm.h>

#include <functional>

#include "app/features/auth/forgot_password_state.h"
#include "platform/widgets/busy_button.h"
#include "platform/widgets/form.h"

namespace korvel {

class ForgotPasswordPanel : public Gtk::Box {
 public:
  // `suggested` gives the address to start with (the sign-in field's text when it is one).
  ForgotPasswordPanel(PocketBaseClient& pb, std::function<std::string()> suggested);

  ForgotPasswordState& state() { return _state; }
  Gtk::Button& link() { return _link; }
  FormField& emailField() { return _email; }
  BusyButton& sendButton() { return _send; }
  Gtk::Label& messageLabel() { return _message; }
  bool open() const { return _revealer.get_reveal_child(); }

 private:
  void toggle();
  void submit();
  void showState();

  ForgotPasswordState _state;
  std::function<std::string()> _suggested;
  Gtk::Button _link;
  Gtk::Revealer _revealer;
  Gtk::Box _body{Gtk::ORIENTATION_VERTICAL, 8};
  FormField _email;
  BusyButton _send{"Send reset link"};
  Gtk::Label _message;
};

}  // namespace korvel
