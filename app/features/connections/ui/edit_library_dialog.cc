/*
 * Fills the dialog with one title field and its actions; Enter and "Save" both run save(), which
 * hands the text to the given callback.
 */
#include "app/features/connections/ui/edit_library_dialog.h"

#include "platform/backend/record_limits.h"
#include "platform/widgets/autofocus.h"

namespace korvel {

EditLibraryDialog::EditLibraryDialog(const std::string& title, Rename rename)
    : DialogPage("Edit Library"), _rename(std::move(rename)), _name("Library Name") {
  set_name("Edit Library");
  setContentWidth(360);
  _name.setText(title);
  // What the server would refuse is said here, under the field, before anything is sent.
  _name.setValidator([](const std::string& text) { return textTooLong("title", text); });
  _name.entry().signal_activate().connect([this] { spawn(save()); });
  content().pack_start(_name, false, false);
  _name.show();
  addCloseAction("Cancel");
  _save.signal_clicked().connect([this] { spawn(save()); });
  addActionWidget(_save);
  _save.show();
  focusWhenShown(_name.entry());
}

Task<void> EditLibraryDialog::save() {
  // Enter in the field still gets here while a rename is out, so this check is what stops a second
  // one.
  if (_save.busy() || !_name.validate()) co_return;
  auto watch = _alive.watch();
  _save.setBusy(true);
  bool ok = co_await _rename(_name.text());
  // The dialog may have gone during the await, and _save with it.
  if (!watch) co_return;
  _save.setBusy(false);
  if (ok) close();
}

}  // namespace korvel
