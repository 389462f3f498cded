#include "app/pages/page_style.h"

#include <gtkmm.h>

#include "platform/widgets/furniture_style.h"

namespace korvel {

void ensurePageStyle() {
  static bool installed = false;
  if (installed) return;
  auto screen = Gdk::Screen::get_default();
  if (!screen) return;
  installed = true;
  ensureFurnitureStyle();
  auto css = Gtk::CssProvider::create();
  css->load_from_data(R"css(
.korvel-auth-message { font-weight: bold; }
.korvel-page-title { font-size: 26px; font-weight: bold; }
.korvel-shell-top-bar { background-color: #15151a; border-bottom: 1px solid rgba(255, 255, 255, 0.08); }
.korvel-tab-bar { background-color: #24242b; border-radius: 30px; padding: 4px; }
.korvel-tab-bar.floating { border-radius: 24px; box-shadow: 0 2px 8px rgba(0, 0, 0, 0.6);
                           border: 1px solid rgba(255, 255, 255, 0.10); }
.korvel-tab-bar button { background: transparent; background-image: none; border: none; box-shadow: none;
                         border-radius: 26px; color: #ffffff; padding: 0 14px; }
.korvel-tab-bar.floating button { border-radius: 20px; padding: 0 18px; }
.korvel-tab-bar button image, .korvel-tab-bar button label { color: #ffffff; }
.korvel-tab-bar button.selected { background-color: rgba(255, 255, 255, 0.16); }
.korvel-tab-bar button:focus { box-shadow: inset 0 0 0 2px #90caf9; outline-style: none; }
)css");
  Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace korvel
