/*
 * Lays out an optional back button and a title in one horizontal bar, and closes the surrounding
 * page when the button is clicked.
 */
#include "app/features/settings/widgets/settings_top_bar.h"

#include "platform/router/page.h"

namespace korvel {

SettingsTopBar::SettingsTopBar(const std::string& title, bool back) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8) {
  set_name("top-bar");
  set_margin_top(12);
  set_margin_bottom(8);
  if (back) {
    _backIcon.set_from_icon_name("go-previous-symbolic", Gtk::ICON_SIZE_BUTTON);
    _back.add(_backIcon);
    _back.set_name("Back");
    _back.set_tooltip_text("Back");
    _back.get_accessible()->set_name("Back");
    _back.set_relief(Gtk::RELIEF_NONE);
    _back.signal_clicked().connect([this] {
      // Looked up at click time because the bar has no parent yet while it is being constructed;
      // with no page found, the click does nothing.
      if (Page* page = Page::of(*this)) page->close();
    });
    pack_start(_back, false, false);
  }
  _title.set_text(title);
  _title.set_name("page-title");
  _title.set_xalign(0);
  _title.get_style_context()->add_class("korvel-page-title");
  pack_start(_title, true, true);
  show_all_children();
}

}  // namespace korvel
