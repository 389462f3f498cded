#include "app/pages/sign_in_page.h"

#include <glib.h>

#include <algorithm>

#include "app/engine/app_engine.h"
#include "app/pages/text_rules.h"
#include "app/routes.h"
#include "platform/core/log.h"
#include "platform/widgets/autofocus.h"

namespace korvel {

SignInPage::SignInPage()
    : AuthPage("SignInPage"),
      _username("Username", FieldOptions{"avatar-default-symbolic", false}),
      _password("Password", FieldOptions{"system-lock-screen-symbolic", true}) {
  _title.set_text("Korvel");
  _title.set_name("title");
  _title.get_style_context()->add_class("korvel-auth-title");
  _title.set_margin_bottom(16);

  _username.setValidator(requiredText(genericMessage(_username.hint())));
  _password.setValidator(requiredText(genericMessage(_password.hint())));
  _form.add(_username);
  _form.add(_password);
  _password.entry().signal_activate().connect([this] {
    if (!_busy) spawn(signIn());
  });
  _username.entry().signal_activate().connect([this] { _password.entry().grab_focus(); });

  _error.set_name("error-message");
  _error.set_justify(Gtk::JUSTIFY_CENTER);
  _error.set_line_wrap(true);
  _error.get_style_context()->add_class("korvel-error-text");

  _signIn.get_style_context()->add_class("korvel-submit");
  _signIn.get_style_context()->add_class("suggested-action");
  _signIn.signal_clicked().connect([this] { spawn(signIn()); });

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
  _title.show();
  _username.show();
  _password.show();
  _signIn.show();
  _signUp.show();
  focusWhenShown(_username.entry());

  // Each session change that carries a user record means someone signed in: show the shell.
  auto watch = _alive.watch();
  _subscription = AppEngine::instance().pb.authStore().subscribe([this, watch](const AuthEvent& event) {
    if (!watch || !navigator()) return;
    if (!event.record.is_object() || event.record.empty()) return;
    if (auto* router = routerOf(*this)) router->go("/");
  });
}

SignInPage::~SignInPage() = default;

void SignInPage::onWindowWidth(int width) {
  // 60 % of the window, within the column.
  int column = AuthPage::columnWidthFor(width);
  _signUp.set_size_request(std::min(width * 6 / 10, column - 32), -1);
}

void SignInPage::setErrorMessage(const std::string& message) {
  _errorMessage = message;
  _error.set_text(message);
  _error.set_visible(!message.empty());
}

Task<void> SignInPage::signIn() {
  if (_busy || !_form.validate()) co_return;
  _busy = true;
  _signIn.setBusy(true);
  setErrorMessage("");
  auto watch = _alive.watch();
  std::string identity = trimmed(_username.text());
  std::string password = trimmed(_password.text());
  try {
    auto users = AppEngine::instance().pb.collection("users");
    co_await users.authWithPassword(identity, password);
    // Signed in: the session's change event has already sent the user on; this page stays busy
    // until it is gone.
  } catch (const std::exception& e) {
    log(std::string("Sign-in failed: ") + e.what());
    if (!watch) co_return;
    setErrorMessage("Invalid username or password");
    _busy = false;
    _signIn.setBusy(false);
  }
}

}  // namespace korvel
