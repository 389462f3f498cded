#pragma once
// "Change Password": current, new and confirmation, each hidden until its eye is pressed. The
// texts are wiped whenever the dialog goes, however it was closed.
#include <gtkmm.h>

#include "app/features/settings/change_password_state.h"
#include "platform/widgets/busy_button.h"
#include "platform/widgets/dialog.h"
#include "platform/widgets/form.h"

namespace korvel {

class ChangeDialog : public DialogPage {
 public:
  explicit ChangeDialog(PocketBaseClient& pb);
  ~ChangeDialog() override;

  ChangePasswordState& state() { return _state; }
  FormField& currentField() { return _current; }
  FormField& newField() { return _new; }
  FormField& confirmField() { return _confirm; }

 protected:
  void on_unmap() override;

 private:
  void submit();
  void wipe();

  ChangePasswordState _state;
  Form _form;
  FormField _current;
  FormField _new;
  FormField _confirm;
  BusyButton _submit{"Change Password"};
};

}  // namespace korvel
