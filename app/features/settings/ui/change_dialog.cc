/*
 * Collects the current, new and repeated password, checks them through the form and hands them to
 * ChangePasswordState. The signals of that state drive the rest: a change updates the button,
 * success wipes the fields and closes the dialog, and failure shows the error without closing. The
 * button and Enter in the last field both go through submit().
 */
#include "app/features/settings/ui/change_dialog.h"

#include "platform/core/async.h"
#include "platform/widgets/message_bar.h"

namespace korvel {

ChangeDialog::ChangeDialog(PocketBaseClient& pb)
    : DialogPage("Change Password"),
      _state(pb),
      _current("Current Password", FieldOptions{"", true}),
      _new("New Password", FieldOptions{"", true}),
      _confirm("Confirm New Password", FieldOptions{"", true}) {
  set_name("ChangeDialog");
  setContentWidth(360);
  _current.setValidator(&ChangePasswordState::currentRule);
  _new.setValidator(&ChangePasswordState::newRule);
  // Reads _new when the rule runs, so the comparison uses the text typed by then, not the text at
  // construction.
  _confirm.setValidator([this](const std::string& text) { return ChangePasswordState::confirmRule(text, _new.text()); });
  _form.add(_current);
  _form.add(_new);
  _form.add(_confirm);
  for (FormField* f : {&_current, &_new, &_confirm}) {
    content().pack_start(*f, false, false);
    f->show();
  }
  _current.entry().signal_activate().connect([this] { _new.entry().grab_focus(); });
  _new.entry().signal_activate().connect([this] { _confirm.entry().grab_focus(); });
  _confirm.entry().signal_activate().connect([this] { submit(); });
  addCloseAction("Cancel");
  _submit.set_name("Change Password");
  _submit.get_style_context()->add_class("suggested-action");
  _submit.signal_clicked().connect([this] { submit(); });
  addActionWidget(_submit);
  _submit.show();

  _state.signalChanged().connect([this] { _submit.setBusy(_state.busy()); });
  _state.signalDone().connect([this] {
    // The message is shown relative to this dialog, so it comes before close().
    wipe();
    showMessage(*this, Message("Password changed successfully", 4000, MessageKind::Success));
    close();
  });
  _state.signalFailed().connect([this](std::string text) { showMessage(*this, Message(text, 4000, MessageKind::Error)); });
  _current.entry().grab_focus();
}

ChangeDialog::~ChangeDialog() { wipe(); }

// Hiding the dialog is enough to clear the fields, even if the object lives on for a while.
void ChangeDialog::on_unmap() {
  wipe();
  DialogPage::on_unmap();
}

void ChangeDialog::wipe() {
  for (FormField* f : {&_current, &_new, &_confirm}) f->setText("");
}

// Enter reaches this method without the button, so the busy test is needed here to stop a second
// request.
void ChangeDialog::submit() {
  if (_state.busy() || !_form.validate()) return;
  spawn(_state.change(_current.text(), _new.text(), _confirm.text()));
}

}  // namespace korvel
