/*
 * Builds a link with a revealer under it that holds the e-mail field, the button and the message.
 * The link toggles the revealer, while Enter in the field and the button both lead to the same
 * submit step. That step hands the text to the state, whose changed signal repaints the button and
 * the message.
 */
#include "app/features/auth/widgets/forgot_password_panel.h"

#include "platform/core/task.h"

namespace korvel {

ForgotPasswordPanel::ForgotPasswordPanel(PocketBaseClient& pb, std::function<std::string()> suggested)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8),
      _state(pb),
      _suggested(std::move(suggested)),
      _email("Email", FieldOptions{"mail-unread-symbolic", false}) {
  set_name("ForgotPassword");
  _link.set_label("Forgot password?");
  _link.set_name("Forgot password?");
  _link.set_halign(Gtk::ALIGN_CENTER);
  _link.set_relief(Gtk::RELIEF_NONE);
  _link.get_style_context()->add_class("korvel-flat-link");
  _link.signal_clicked().connect([this] { toggle(); });

  _email.setValidator(ForgotPasswordState::emailRule());
  _email.entry().signal_activate().connect([this] { submit(); });
  _send.set_name("Send reset link");
  _send.get_style_context()->add_class("korvel-outlined");
  _send.signal_clicked().connect([this] { submit(); });
  _message.set_name("reset-message");
  _message.set_line_wrap(true);
  _message.set_justify(Gtk::JUSTIFY_CENTER);
  _message.set_max_width_chars(40);

  _body.pack_start(_email, false, false);
  _body.pack_start(_send, false, false);
  _body.pack_start(_message, false, false);
  _revealer.add(_body);
  _revealer.set_reveal_child(false);
  pack_start(_link, false, false);
  pack_start(_revealer, false, false);
  // The message label is not shown here; showState() makes it visible while it has text.
  _link.show();
  _revealer.show();
  _body.show();
  _email.show();
  _send.show();

  _state.signalChanged().connect([this] { showState(); });
}

void ForgotPasswordPanel::toggle() {
  bool opening = !_revealer.get_reveal_child();
  // Only an empty field is filled, so an address typed earlier survives closing and reopening. A
  // suggestion without "@", such as a plain username, is ignored.
  if (opening && _email.text().empty() && _suggested) {
    std::string text = _suggested();
    if (text.find('@') != std::string::npos) _email.setText(text);
  }
  _revealer.set_reveal_child(opening);
  if (opening) _email.entry().grab_focus();
}

void ForgotPasswordPanel::submit() {
  if (_state.busy() || !_email.validate()) return;
  spawn(_state.send(_email.text()));
}

void ForgotPasswordPanel::showState() {
  _send.setBusy(_state.busy());
  _message.set_text(_state.message());
  _message.set_visible(!_state.message().empty());
  auto style = _message.get_style_context();
  // The error class is also set while a request runs, but the message is empty then and the label
  // hidden.
  if (_state.sent()) style->remove_class("korvel-error-text");
  else style->add_class("korvel-error-text");
}

}  // namespace korvel
