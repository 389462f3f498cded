#pragma once
// "Edit Library": a new title for one library. "Save" stays busy while the rename is out and
// closes the dialog only once it succeeded.
#include <functional>

#include "platform/core/alive.h"
#include "platform/widgets/busy_button.h"
#include "platform/widgets/dialog.h"
#include "platform/widgets/form.h"

namespace korvel {

class EditLibraryDialog : public DialogPage {
 public:
  using Rename = std::function<Task<bool>(std::string title)>;
  EditLibraryDialog(const std::string& title, Rename rename);

  FormField& nameField() { return _name; }
  BusyButton& saveButton() { return _save; }

 private:
  Task<void> save();
  Rename _rename;
  FormField _name;
  BusyButton _save{"Save"};
  Alive _alive;
};

}  // namespace korvel
