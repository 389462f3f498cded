/*
 * Lays out the account form and hands its values to SignUpState. The state's change signal updates
 * the button and the error text, and its signed-up signal sends the router to the home route. The
 * back button and the sign-in link share leave(), which depends on whether there is a page
 * beneath.
 */
#include "app/pages/sign_up_page.h"

#include "app/routes.h"
#include "platform/widgets/autofocus.h"

namespace korvel {

SignUpPage::SignUpPage(PocketBaseClient& pb)
    : AuthPage("SignUpPage"),
      _state(pb),
      _name("Name", FieldOptions{"document-edit-symbolic", false}),
      _email("Email", FieldOptions{"mail-unread-symbolic", false}),
      _password("Password", FieldOptions{"system-lock-screen-symbolic", true}),
      _confirm("Confirm Password", FieldOptions{"system-lock-screen-symbolic", true}) {
  _topBar.set_name("top-bar");
  _topBar.get_style_context()->add_class("korvel-top-bar");
  _topBar.set_border_width(4);
  _back.set_name("back");
  _back.set_tooltip_text("Back");
  _back.get_accessible()->set_name("Back");
  _back.set_relief(Gtk::RELIEF_NONE);
  _back.set_image_from_icon_name("go-previous-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
  _back.signal_clicked().connect([this] { leave(); });
  _topBar.pack_start(_back, false, false);
  _back.show();
  setTopBar(_topBar);

  _heading.set_text("Create Account");
  _heading.set_name("heading");
  _heading.get_style_context()->add_class("korvel-auth-heading");
  _heading.set_margin_bottom(8);

  _name.setValidator(SignUpState::nameRule());
  _email.setValidator(SignUpState::emailRule());
  _password.setValidator(SignUpState::passwordRule());
  // The rule gets a function and not a text, so that it can read the password as it is when the
  // rule runs. A text passed here would be the one from construction time.
  _confirm.setValidator(SignUpState::confirmRule([this] { return _password.text(); }));
  for (FormField* f : {&_name, &_email, &_password, &_confirm}) _form.add(*f);
  // Enter walks through the fields in their order on screen and submits from the last one.
  _name.entry().signal_activate().connect([this] { _email.entry().grab_focus(); });
  _email.entry().signal_activate().connect([this] { _password.entry().grab_focus(); });
  _password.entry().signal_activate().connect([this] { _confirm.entry().grab_focus(); });
  _confirm.entry().signal_activate().connect([this] { submit(); });

  _error.set_name("error-message");
  _error.set_justify(Gtk::JUSTIFY_CENTER);
  _error.set_line_wrap(true);
  _error.get_style_context()->add_class("korvel-error-text");

  _signUp.get_style_context()->add_class("korvel-submit");
  _signUp.get_style_context()->add_class("suggested-action");
  _signUp.signal_clicked().connect([this] { submit(); });

  _haveAccount.set_text("Already have an account?");
  _signIn.set_label("Sign In");
  _signIn.set_name("Sign In");
  _signIn.set_relief(Gtk::RELIEF_NONE);
  _signIn.get_style_context()->add_class("korvel-flat-link");
  _signIn.signal_clicked().connect([this] { leave(); });
  _signInRow.set_halign(Gtk::ALIGN_CENTER);
  _signInRow.pack_start(_haveAccount, false, false);
  _signInRow.pack_start(_signIn, false, false);

  addToColumn(_heading);
  for (FormField* f : {&_name, &_email, &_password, &_confirm}) {
    addToColumn(*f);
    f->show();
  }
  // Not shown here, unlike its neighbours: showState() reveals it once there is a message.
  addToColumn(_error);
  addToColumn(_signUp);
  addToColumn(_signInRow);
  _heading.show();
  _signUp.show();
  // The row needs show_all() because its label and button have not been shown separately.
  _signInRow.show_all();
  focusWhenShown(_name.entry());

  _state.signalChanged().connect([this] { showState(); });
  // The sign-in page beneath has usually gone to "/" on the new session already; going again
  // keeps the shell that is there.
  _state.signalSignedUp().connect([this] {
    if (auto* router = routerOf(*this)) router->go("/");
  });
}

void SignUpPage::leave() {
  // The navigator is tested for null before canPop() is asked. Closing returns to the page
  // beneath, where going to the route would ask the router for it instead.
  if (navigator() && navigator()->canPop()) {
    close();
  } else if (auto* router = routerOf(*this)) {
    // Opened on its own (at "/signup" directly): there is no sign-in page beneath to go back to.
    router->go("/signin");
  }
}

// Runs on each change signal of the state. An empty message hides the label again, so an old error
// does not keep its space in the column.
void SignUpPage::showState() {
  _signUp.setBusy(_state.busy());
  _error.set_text(_state.errorMessage());
  _error.set_visible(!_state.errorMessage().empty());
}

void SignUpPage::submit() {
  // Both the button and Enter in the last field lead here. While a sign-up is running this returns
  // before validating, so a second press starts nothing.
  if (_state.busy() || !_form.validate()) return;
  // Both passwords are passed on, although the form has already applied the confirm rule.
  spawn(_state.signUp(_name.text(), _email.text(), _password.text(), _confirm.text()));
}

}  // namespace korvel
