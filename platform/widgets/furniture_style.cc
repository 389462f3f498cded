#include "platform/widgets/furniture_style.h"

#include <gtkmm.h>

namespace korvel {

void ensureFurnitureStyle() {
  static bool installed = false;
  if (installed) return;
  auto screen = Gdk::Screen::get_default();
  if (!screen) return;
  installed = true;
  auto css = Gtk::CssProvider::create();
  css->load_from_data(R"css(
.korvel-page { background-color: @theme_bg_color; }
.korvel-scrim { background-color: rgba(0, 0, 0, 0.54); }
.korvel-dialog { background-color: #2b2b30; border-radius: 12px; padding: 20px 24px 12px 24px; }
.korvel-dialog-title { font-size: 1.35em; font-weight: bold; }
.korvel-sheet { background-color: #232328; border-radius: 16px 16px 0 0; padding-top: 8px; }
.korvel-message-bar { background-color: #323232; color: #ffffff; border-radius: 6px;
                      padding: 6px 8px 6px 16px; margin: 12px; }
.korvel-message-bar label { color: #ffffff; }
.korvel-message-bar.error { background-color: #c62828; }
.korvel-message-bar.success { background-color: #2e7d32; }
.korvel-message-bar button { color: #ffcc80; background: none; border: none; box-shadow: none; }
.korvel-field-error { color: #ef5350; font-size: 0.85em; }
.korvel-error-text { color: #ef5350; }
)css");
  Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace korvel
