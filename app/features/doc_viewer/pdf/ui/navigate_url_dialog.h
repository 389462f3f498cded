#pragma once
// "Navigate to URL?": asks before a link leaves the program. Only Go answers yes.
#include <gtkmm.h>

#include <string>

#include "platform/core/task.h"
#include "platform/widgets/dialog.h"

namespace korvel {

class NavigateUrlDialog : public DialogPage {
 public:
  explicit NavigateUrlDialog(const std::string& url);

 private:
  Gtk::Label _text;
};

Task<bool> shouldOpenUrl(Gtk::Widget& from, std::string url);

}  // namespace korvel
