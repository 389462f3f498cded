#pragma once
// "Confirm Delete" for one library. "Delete" stays busy while the delete is out, so a second
// press cannot send a second delete.
#include <functional>

#include "platform/core/alive.h"
#include "platform/widgets/busy_button.h"
#include "platform/widgets/dialog.h"

namespace korvel {

class DeleteLibraryDialog : public DialogPage {
 public:
  using Remove = std::function<Task<bool>()>;
  explicit DeleteLibraryDialog(Remove remove);

  BusyButton& deleteButton() { return _delete; }

 private:
  Task<void> confirm();
  Remove _remove;
  BusyButton _delete{"Delete"};
  Alive _alive;
};

}  // namespace korvel
