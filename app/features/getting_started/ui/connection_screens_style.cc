#include "app/features/getting_started/ui/connection_screens_style.h"

#include <gtkmm.h>

#include "platform/widgets/furniture_style.h"

namespace korvel {

void ensureConnectionScreensStyle() {
  static bool installed = false;
  if (installed) return;
  auto screen = Gdk::Screen::get_default();
  if (!screen) return;
  installed = true;
  ensureFurnitureStyle();
  auto css = Gtk::CssProvider::create();
  css->load_from_data(R"css(
.korvel-wizard-card { background-color: rgba(18, 18, 26, 0.88); border-radius: 16px; padding: 24px; }
.korvel-wizard-card.plain { background-color: transparent; padding: 8px 16px; }
.korvel-wizard-card.narrow { background-color: transparent; border-radius: 0; }
.korvel-step-title { font-family: Poppins, "Exo 2", sans-serif; font-weight: bold; font-size: 24px; color: #ffffff; }
.korvel-step-description { color: #d0d0dc; }
.korvel-wizard-card label { color: #ffffff; }
.korvel-wizard-card .korvel-error-text { color: #ff8a80; }
.korvel-section-heading { font-weight: bold; font-size: 1.1em; }
.korvel-chip { border-radius: 16px; padding: 2px 12px; min-height: 26px; }
.korvel-chip.selected { background-image: none; background-color: #5e35b1; color: #ffffff; border-color: #b39ddb; }
.korvel-chip.selected label { color: #ffffff; }
.korvel-tag { font-size: 0.8em; color: #ffffff; background-color: rgba(255, 255, 255, 0.14);
              border-radius: 10px; padding: 1px 8px; }
.korvel-addon-card, .korvel-library-card, .korvel-connection-card {
  background-color: rgba(255, 255, 255, 0.06); border-radius: 10px; padding: 8px 12px; }
.korvel-addon-card.failed { border: 1px solid #ef5350; }
.korvel-addon-url { color: #c0c0cc; font-size: 0.9em; }
.korvel-remove-button { color: #ff8a80; }
.korvel-remove-button image { color: #ff8a80; }
.korvel-reorder-list { background: transparent; }
.korvel-reorder-list row { padding: 3px 0; background: transparent; }
.korvel-reorder-list row:focus { outline: 2px solid #90caf9; outline-offset: -2px; border-radius: 10px; }
.korvel-folder-row { padding: 6px 10px; border-radius: 8px; }
.korvel-folder-row.selected { background-color: rgba(126, 87, 194, 0.35); }
.korvel-danger { color: #ffffff; background-image: none; background-color: #c62828; }
.korvel-danger label { color: #ffffff; }
.korvel-fab { border-radius: 24px; padding: 8px 16px; }
.korvel-connection-title { font-weight: bold; }
)css");
  Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace korvel
