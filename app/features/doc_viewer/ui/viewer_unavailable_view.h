#pragma once
// The place of a viewer this build does not have yet: says so plainly and names what would have
// been opened, so nothing pretends to play.
#include <gtkmm.h>

#include <string>

#include "app/features/doc_viewer/ui/viewer_app_bar.h"

namespace korvel {

class ViewerUnavailableView : public Gtk::Box {
 public:
  ViewerUnavailableView(const std::string& name, const std::string& title, const std::string& message,
                        const std::string& target);

 private:
  ViewerAppBar _bar;
  Gtk::Box _centre{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::Image _icon;
  Gtk::Label _message;
  Gtk::Label _target;
};

}  // namespace korvel
