/*
 * Assembles one flat button in its constructor: the icon first, then a column with the title and
 * optional subtitle, then the optional chevron at the far end. No click handler is connected here.
 */
#include "app/features/settings/widgets/settings_item.h"

namespace korvel {

SettingsItem::SettingsItem(const std::string& title, const std::string& subtitle, const std::string& iconName,
                           bool chevron) {
  set_name(title);
  set_relief(Gtk::RELIEF_NONE);
  get_style_context()->add_class("korvel-settings-item");
  get_accessible()->set_name(title);
  _icon.set_from_icon_name(iconName, Gtk::ICON_SIZE_LARGE_TOOLBAR);
  _title.set_text(title);
  _title.set_xalign(0);
  _title.get_style_context()->add_class("korvel-settings-item-title");
  _texts.pack_start(_title, false, false);
  // An empty subtitle is never packed, so show_all_children() does not reach it and the column's
  // spacing of 2 adds no gap below the title.
  if (!subtitle.empty()) {
    _subtitle.set_text(subtitle);
    _subtitle.set_xalign(0);
    _subtitle.get_style_context()->add_class("korvel-settings-item-subtitle");
    _texts.pack_start(_subtitle, false, false);
  }
  _texts.set_valign(Gtk::ALIGN_CENTER);
  _row.pack_start(_icon, false, false);
  _row.pack_start(_texts, true, true);
  if (chevron) {
    _chevron.set_from_icon_name("go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
    _row.pack_end(_chevron, false, false);
  }
  _row.set_margin_top(6);
  _row.set_margin_bottom(6);
  add(_row);
  show_all_children();
}

}  // namespace korvel
