#pragma once
// One row of a settings list: an icon, a title, an optional subtitle and an optional chevron.
// Named after its title for tests and assistive technology.
#include <gtkmm.h>

#include <string>

namespace korvel {

class SettingsItem : public Gtk::Button {
 public:
  SettingsItem(const std::string& title, const std::string& subtitle, const std::string& iconName, bool chevron);

 private:
  Gtk::Box _row{Gtk::ORIENTATION_HORIZONTAL, 16};
  Gtk::Box _texts{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Image _icon;
  Gtk::Label _title;
  Gtk::Label _subtitle;
  Gtk::Image _chevron;
};

}  // namespace korvel
