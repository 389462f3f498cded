#pragma once
// "Enter password": one obscured, focused field; OK or Enter hands back the text, Cancel nothing.
// Not dismissed by a click outside.
#include <gtkmm.h>

#include <optional>
#include <string>

#include "platform/core/task.h"
#include "platform/widgets/dialog.h"

namespace korvel {

class PasswordDialog : public DialogPage {
 public:
  explicit PasswordDialog(bool again);
  Gtk::Entry& field() { return _field; }

 private:
  Gtk::Entry _field;
  Gtk::Label _hint;
};

Task<std::optional<std::string>> passwordDialog(Gtk::Widget& from, bool again);

}  // namespace korvel
