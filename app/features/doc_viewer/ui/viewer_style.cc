#include "app/features/doc_viewer/ui/viewer_style.h"

#include <gtkmm.h>

namespace korvel {

void ensureViewerStyle() {
  static bool installed = false;
  if (installed) return;
  auto screen = Gdk::Screen::get_default();
  if (!screen) return;
  installed = true;
  auto css = Gtk::CssProvider::create();
  css->load_from_data(R"css(
.korvel-app-bar { padding: 0 8px; background-color: #1b1b1f; }
.korvel-app-bar-title { font-size: 18px; font-weight: 600; color: #f2f2f5; }
.korvel-viewer-loading { background-color: #000000; }
.korvel-viewer-message { font-size: 20px; color: #f2f2f5; }
.korvel-viewer-detail { color: #c9c9d1; }
.korvel-item-bar { background-color: #000000; }
.korvel-item-name { font-size: 18px; font-weight: 700; color: #ffffff; }
.korvel-play { background-image: none; background-color: #ffffff; color: #000000; border-radius: 8px;
               padding: 2px 14px; font-weight: 700; }
.korvel-play:focus { outline: 2px solid #8ab4ff; outline-offset: 2px; }
.korvel-play image, .korvel-play .korvel-progress-ring { color: #000000; }
.korvel-chip-year { background-color: rgba(255,255,255,0.18); color: #ffffff; border-radius: 12px; padding: 2px 10px; }
.korvel-rating { color: #ffffff; font-weight: 600; }
.korvel-heading { font-size: 20px; font-weight: 700; color: #f2f2f5; }
.korvel-dim { color: #b4b4bd; }
.korvel-small { font-size: 12px; }
.korvel-info-label { font-weight: 700; color: #f2f2f5; }
.korvel-poster { border-radius: 12px; box-shadow: 0 6px 18px rgba(0,0,0,0.6); background-color: #2a2a30; }
.korvel-avatar { border-radius: 50px; background-color: #34343c; color: #d8d8de; }
.korvel-trailer { border-radius: 12px; background-color: #111114; }
.korvel-trailer-title { color: #ffffff; font-weight: 600; text-shadow: 0 1px 3px #000000; }
.korvel-thumb { border-radius: 8px; background-color: #2a2a30; color: #c9c9d1; }
.korvel-episode-title { font-size: 16px; font-weight: 700; color: #f2f2f5; }
.korvel-season-tab { min-height: 40px; padding: 0 14px; border-radius: 0; background-image: none;
                     background-color: transparent; color: #c9c9d1; border: none; border-bottom: 2px solid transparent; }
.korvel-season-tab:checked { color: #ffffff; border-bottom-color: #8ab4ff; }
.korvel-stream-chip { border-radius: 16px; padding: 2px 12px; }
.korvel-stream-chip:checked { background-image: none; background-color: #8ab4ff; color: #000000; }
.korvel-card-row:focus { outline: 2px solid #8ab4ff; outline-offset: -2px; }
)css");
  Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace korvel
