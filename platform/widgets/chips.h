#pragma once
// A chip: a small rounded button with a text, optionally a leading "+" (a suggestion) and a
// selected look (a filter or choice chip).
#include <gtkmm.h>

#include <string>

namespace korvel {

class Chip : public Gtk::Button {
 public:
  enum class Kind { Suggestion, Filter, Choice };
  // Named after `label`. A Choice chip with an icon shows the icon alone (label as tooltip).
  Chip(const std::string& label, Kind kind, const std::string& iconName = {});

  void setSelected(bool selected);
  bool selected() const { return _selected; }

 private:
  Gtk::Box _box{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Label _mark;
  Gtk::Image _icon;
  Gtk::Label _label;
  Kind _kind;
  bool _selected = false;
};

}  // namespace korvel
