#pragma once
// What a document without a viewer shows: its title in the bar, a broken-picture icon and
// "Unsupported file" with the title.
#include <gtkmm.h>

#include <string>

#include "app/features/doc_viewer/ui/viewer_app_bar.h"

namespace korvel {

class UnsupportedFileView : public Gtk::Box {
 public:
  explicit UnsupportedFileView(const std::string& title, bool withAppBar = true);

  Gtk::Label& message() { return _message; }

 private:
  ViewerAppBar _bar;
  Gtk::Box _centre{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Image _icon;
  Gtk::Label _message;
};

}  // namespace korvel
