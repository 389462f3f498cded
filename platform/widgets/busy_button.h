#pragma once
// A button that, while busy, is disabled and shows a small spinner in place of its label.
#include <gtkmm.h>

#include <string>

namespace korvel {

class BusyButton : public Gtk::Button {
 public:
  explicit BusyButton(const std::string& label);

  void setBusy(bool busy);
  bool busy() const { return _busy; }
  Gtk::Label& labelWidget() { return _label; }

 private:
  Gtk::Box _box{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label _label;
  Gtk::Spinner _spinner;
  bool _busy = false;
};

}  // namespace korvel
