/*
 * Builds the sign-in form and wires it to a SignInState that does the actual work. Both the button
 * and Enter in the password field lead to submit(), which starts the request and returns at once.
 * The outcome comes back through the state's two signals: one repaints the busy button and the
 * error text, the other moves the router to "/".
 */
#include "app/pages/sign_in_page.h"

#include <algorithm>

#include "app/routes.h"
#include "platform/widgets/autofocus.h"

namespace korvel {

SignInPage::SignInPage(PocketBaseClient& pb)
    : AuthPage("SignInPage"),
      _state(pb),
      _username("Username", FieldOptions{"avatar-default-symbolic", false}),
      _password("Password", FieldOptions{"system-lock-screen-symbolic", true}),
      _forgot(pb, [this] { return _username.text(); }) {
  _title.set_text("Korvel");
  _title.set_name("title");
  _title.get_style_context()->add_class("korvel-auth-title");
  _title.set_margin_bottom(16);

  _username.setValidator(SignInState::usernameRule());
  _password.setValidator(SignInState::passwordRule());
  // submit() asks this form to validate, so a field has to be added here for its rule to block a
  // sign-in.
  _form.add(_username);
  _form.add(_password);
  _password.entry().signal_activate().connect([this] { submit(); });
  _username.entry().signal_activate().connect([this] { _password.entry().grab_focus(); });

  _error.set_name("error-message");
  _error.set_justify(Gtk::JUSTIFY_CENTER);
  _error.set_line_wrap(true);
  _error.get_style_context()->add_class("korvel-error-text");

  _signIn.get_style_context()->add_class("korvel-submit");
  _signIn.get_style_context()->add_class("suggested-action");
  _signIn.signal_clicked().connect([this] { submit(); });

  _signUp.set_label("Sign Up");
  _signUp.set_name("Sign Up");
  _signUp.set_halign(Gtk::ALIGN_CENTER);
  _signUp.get_style_context()->add_class("korvel-outlined");
  _signUp.signal_clicked().connect([this] {
    if (auto* router = routerOf(*this)) router->push("/signup");
  });

  addToColumn(_title);
  addToColumn(_username);
  addToColumn(_password);
  addToColumn(_error);
  addToColumn(_signIn);
  addToColumn(_signUp);
  addToColumn(_forgot);
  _title.show();
  _username.show();
  _password.show();
  _signIn.show();
  _signUp.show();
  _forgot.show();
  focusWhenShown(_username.entry());

  // _error is left out of the show() calls above; it first appears when showState() finds a
  // message.
  _state.signalChanged().connect([this] { showState(); });
  _state.signalSignedIn().connect([this] {
    if (!navigator()) return;
    if (auto* router = routerOf(*this)) router->go("/");
  });
}

void SignInPage::onWindowWidth(int width) {
  // 60 % of the window, within the column.
  int column = AuthPage::columnWidthFor(width);
  // With a 360 px column, a 400 px window gives 240, while an 800 px window is held at 328 instead
  // of 480.
  _signUp.set_size_request(std::min(width * 6 / 10, column - 32), -1);
}

void SignInPage::showState() {
  _signIn.setBusy(_state.busy());
  _error.set_text(_state.errorMessage());
  _error.set_visible(!_state.errorMessage().empty());
}

// The busy test comes first, so Enter pressed during a running request neither validates again nor
// starts a second sign-in.
void SignInPage::submit() {
  if (_state.busy() || !_form.validate()) return;
  spawn(_state.signIn(_username.text(), _password.text()));
}

}  // namespace korvel
