/*
 * Asks before a library is deleted and runs the delete it was given while the dialog is open;
 * success closes it, and a failure frees the button for another try.
 */
#include "app/features/connections/ui/delete_library_dialog.h"

namespace korvel {

DeleteLibraryDialog::DeleteLibraryDialog(Remove remove) : DialogPage("Confirm Delete"), _remove(std::move(remove)) {
  set_name("Confirm Delete");
  auto* text = Gtk::manage(new Gtk::Label("Are you sure you want to delete this library?"));
  text->set_xalign(0);
  text->set_line_wrap(true);
  content().pack_start(*text, false, false);
  text->show();
  addCloseAction("Cancel");
  _delete.get_style_context()->add_class("korvel-danger");
  _delete.signal_clicked().connect([this] { spawn(confirm()); });
  addActionWidget(_delete);
  _delete.show();
}

Task<void> DeleteLibraryDialog::confirm() {
  if (_delete.busy()) co_return;
  auto watch = _alive.watch();
  _delete.setBusy(true);
  bool ok = co_await _remove();
  // "Cancel" can close the dialog during the wait without stopping the delete, so no member is
  // touched before this check.
  if (!watch) co_return;
  _delete.setBusy(false);
  if (ok) close();
}

}  // namespace korvel
