/*
 * Asks for a document's password and resolves to what was typed. Enter and OK close the page the
 * same way, and an empty field still yields an empty string, which differs from the missing value
 * of a cancel.
 */
#include "app/features/doc_viewer/pdf/ui/password_dialog.h"

#include "platform/widgets/autofocus.h"

namespace korvel {

PasswordDialog::PasswordDialog(bool again) : DialogPage("Enter password") {
  _field.set_name("password");
  _field.set_visibility(false);
  _field.set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
  // Enter is left to the activate handler below, not to a default button.
  _field.set_activates_default(false);
  _field.get_accessible()->set_name("Password");
  _field.signal_activate().connect([this] { close(std::string(_field.get_text())); });
  // Only a repeated prompt carries the hint; packed first, it stands above the field.
  if (again) {
    _hint.set_text("The password was not right. Try again.");
    _hint.set_xalign(0);
    _hint.set_name("password-hint");
    content().pack_start(_hint, false, false);
  }
  content().pack_start(_field, false, false);
  content().show_all();
  setContentWidth(320);
  addCloseAction("Cancel");
  addAction("OK", [this] { close(std::string(_field.get_text())); });
  focusWhenShown(_field);
}

Task<std::optional<std::string>> passwordDialog(Gtk::Widget& from, bool again) {
  DialogOptions options;
  options.barrierDismissible = false;
  co_return co_await showDialog<std::string>(from, std::make_unique<PasswordDialog>(again), options);
}

}  // namespace korvel
