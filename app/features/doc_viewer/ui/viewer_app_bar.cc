/*
 * Lays out a 56-pixel-high row of leading button and title, and decides what a click on that
 * button does. The `leading` choice sets the icon and label together, and a handler given by the
 * caller replaces the default of closing the page.
 */
#include "app/features/doc_viewer/ui/viewer_app_bar.h"

#include "app/features/doc_viewer/ui/viewer_style.h"
#include "platform/router/page.h"

namespace korvel {

ViewerAppBar::ViewerAppBar(const std::string& title, Leading leading, std::function<void()> onLeading)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), _onLeading(std::move(onLeading)) {
  ensureViewerStyle();
  set_name("app-bar");
  get_style_context()->add_class("korvel-app-bar");
  set_size_request(-1, 56);
  bool close = leading == Leading::Close;
  _leading.set_image_from_icon_name(close ? "window-close-symbolic" : "go-previous-symbolic", Gtk::ICON_SIZE_BUTTON);
  _leading.set_relief(Gtk::RELIEF_NONE);
  _leading.set_name(close ? "Close" : "Back");
  _leading.set_tooltip_text(close ? "Close" : "Back");
  _leading.get_accessible()->set_name(close ? "Close" : "Back");
  _leading.set_valign(Gtk::ALIGN_CENTER);
  _leading.signal_clicked().connect([this] {
    if (_onLeading) {
      _onLeading();
      return;
    }
    // The page is looked up at the click, because the bar is not yet inside one while it is being
    // constructed.
    if (Page* page = Page::of(*this)) page->close();
  });
  _title.set_text(title);
  _title.set_name("app-bar-title");
  _title.set_ellipsize(Pango::ELLIPSIZE_END);
  _title.set_xalign(0);
  _title.set_hexpand(true);
  _title.get_style_context()->add_class("korvel-app-bar-title");
  // With None the button still exists but is not packed, and a margin of 8 takes its place before
  // the title.
  if (leading != Leading::None) pack_start(_leading, Gtk::PACK_SHRINK);
  else set_margin_start(8);
  pack_start(_title, Gtk::PACK_EXPAND_WIDGET);
  show_all();
}

}  // namespace korvel
