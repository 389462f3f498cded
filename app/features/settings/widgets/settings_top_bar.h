#pragma once
// The top bar of a settings sub-screen: a back button (when the screen can go back) and its title.
#include <gtkmm.h>

#include <string>

namespace korvel {

class SettingsTopBar : public Gtk::Box {
 public:
  SettingsTopBar(const std::string& title, bool back);

  Gtk::Button& back() { return _back; }
  // A button of the screen's own at the end of the bar.
  void addEnd(Gtk::Widget& widget) { pack_end(widget, false, false); }

 private:
  Gtk::Button _back;
  Gtk::Image _backIcon;
  Gtk::Label _title;
};

}  // namespace korvel
