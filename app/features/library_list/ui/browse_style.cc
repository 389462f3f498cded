#include "app/features/library_list/ui/browse_style.h"

#include <gtkmm.h>

#include "app/pages/page_style.h"

namespace korvel {

void ensureBrowseStyle() {
  static bool installed = false;
  if (installed) return;
  auto screen = Gdk::Screen::get_default();
  if (!screen) return;
  installed = true;
  ensurePageStyle();
  auto css = Gtk::CssProvider::create();
  css->load_from_data(R"css(
.korvel-card { background: transparent; background-image: none; border: none; box-shadow: none;
               padding: 0; border-radius: 12px; }
.korvel-card:focus { outline-style: none; }
.korvel-card:hover .korvel-poster-area { background-color: #34343c; }
.korvel-poster-area { background-color: #2a2a30; border-radius: 12px; }
.korvel-rating-badge { background-color: rgba(0, 0, 0, 0.72); border-radius: 8px; padding: 2px 6px; }
.korvel-rating-badge image { color: #ffc107; }
.korvel-rating-badge label { color: #ffffff; font-size: 12px; }
.korvel-section-title { font-size: 18px; font-weight: bold; color: #ffffff; }
.korvel-show-more { background: transparent; background-image: none; border: none; box-shadow: none;
                    color: #90caf9; padding: 2px 8px; }
.korvel-show-more:focus { outline: 2px solid #90caf9; }
.korvel-library-failure { background-color: rgba(0, 0, 0, 0.55); border-radius: 10px; }
.korvel-items-failure { background-color: #141416; border-radius: 10px; padding: 12px; }
.korvel-library-failure label, .korvel-items-failure label { font-size: 16px; color: #ffffff; }
.korvel-filter-placeholder { background-color: #3a3a42; border-radius: 18px; }
.korvel-chip { border-radius: 18px; padding: 0 12px; min-height: 32px; font-size: 14px;
               background-image: none; background-color: #2c2c34; color: #ffffff;
               border: 1px solid rgba(255, 255, 255, 0.25); box-shadow: none; }
.korvel-chip.selected { background-color: #3d5a80; border-color: #90caf9; }
.korvel-chip:focus { outline: 2px solid #90caf9; }
.korvel-home-error-icon { color: #ef5350; }
.korvel-home-title { font-family: "Montserrat", "Montserrat Thin"; font-size: 26px; font-weight: bold; }
.korvel-search-field { min-height: 46px; border-radius: 12px; background-color: #24242b; color: #ffffff;
                       border: 1px solid rgba(255, 255, 255, 0.14); font-size: 16px; }
.korvel-search-field:focus { background-color: #34343d; border-color: #90caf9; }
.korvel-empty-title { font-size: 18px; font-weight: 500; color: #e0e0e0; }
.korvel-muted { color: #bdbdbd; }
.korvel-grid-title { font-size: 22px; font-weight: bold; }
)css");
  Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace korvel
