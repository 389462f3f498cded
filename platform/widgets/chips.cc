/*
 * Builds a chip from an optional mark, icon and label according to its kind, and reflects
 * selection through a style class.
 */
#include "platform/widgets/chips.h"

namespace korvel {

Chip::Chip(const std::string& label, Kind kind, const std::string& iconName) : _kind(kind) {
  set_name(label);
  get_style_context()->add_class("korvel-chip");
  _label.set_text(label);
  if (kind != Kind::Choice) {
    _mark.set_text(kind == Kind::Suggestion ? "+" : "✓");
    _box.pack_start(_mark, false, false);
  }
  if (!iconName.empty()) {
    _icon.set_from_icon_name(iconName, Gtk::ICON_SIZE_LARGE_TOOLBAR);
    _box.pack_start(_icon, false, false);
    set_tooltip_text(label);
    get_accessible()->set_name(label);
  }
  // Only a Choice chip with an icon goes without the label.
  if (iconName.empty() || kind != Kind::Choice) _box.pack_start(_label, false, false);
  add(_box);
  _box.show_all();
  // This must follow show_all, which would reveal the mark of a chip not yet selected.
  if (kind == Kind::Filter) _mark.hide();
}

void Chip::setSelected(bool selected) {
  _selected = selected;
  auto style = get_style_context();
  if (selected) style->add_class("selected");
  else style->remove_class("selected");
  if (_kind == Kind::Filter) _mark.set_visible(selected);
}

}  // namespace korvel
