/*
 * Puts the shared CSS for pages, dialogs, sheets, message bars and field errors on the default
 * screen. The first call that finds a screen does all the work and later ones return at once, so a
 * widget can call it from its constructor, as MessageBarHost does. It also installs the popup
 * visual hook and, where nothing composites, a second small sheet for tooltips.
 */
#include "platform/widgets/furniture_style.h"

#include <gtkmm.h>

#include "platform/widgets/popup_visual.h"

namespace korvel {

void ensureFurnitureStyle() {
  static bool installed = false;
  if (installed) return;
  auto screen = Gdk::Screen::get_default();
  if (!screen) return;
  // Set only once a screen is known, so a call made before there is a display changes nothing and
  // a later call tries again.
  installed = true;
  ensurePopupsUseTheScreenVisual();
  auto css = Gtk::CssProvider::create();
  css->load_from_data(R"css(
.korvel-page { background-color: @theme_bg_color; }
.korvel-scrim { background-color: rgba(0, 0, 0, 0.54); }
.korvel-dialog { background-color: #2b2b30; border-radius: 12px; padding: 20px 24px 12px 24px; }
.korvel-dialog-title { font-size: 1.35em; font-weight: bold; }
.korvel-dialog button:disabled, .korvel-dialog button:disabled label { color: #9e9e9e; }
.korvel-sheet { background-color: #232328; border-radius: 16px 16px 0 0; padding-top: 8px; }
.korvel-message-bar { background-color: #eeeeee; color: #1a1a1a; border-radius: 6px;
                      padding: 6px 8px 6px 16px; margin: 12px; box-shadow: 0 2px 6px rgba(0, 0, 0, 0.5); }
.korvel-message-bar label { color: #1a1a1a; }
.korvel-message-bar button, .korvel-message-bar button label { color: #0d47a1; background: none; border: none;
                                                               box-shadow: none; font-weight: bold; }
.korvel-message-bar.error { background-color: #b71c1c; }
.korvel-message-bar.success { background-color: #1b5e20; }
.korvel-message-bar.error label, .korvel-message-bar.success label { color: #ffffff; }
.korvel-message-bar.error button, .korvel-message-bar.error button label,
.korvel-message-bar.success button, .korvel-message-bar.success button label { color: #ffe082; }
.korvel-field-error { color: #ffb4ab; }
.korvel-error-text { color: #ffb4ab; }
button:focus, entry:focus, .korvel-focusable:focus { outline-color: #90caf9; outline-style: solid;
                                                     outline-width: 2px; outline-offset: -2px; }
)css");
  // Application priority ranks above the theme, so these rules win over it. The plain button:focus
  // and entry:focus rules therefore reach such widgets anywhere on the screen, not just those with
  // a korvel class.
  Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  // Without a compositor a tooltip's translucent, rounded box has nothing to blend with and comes
  // out as a black shape; draw it opaque and square instead.
  if (!screen->is_composited()) {
    // Compositing is looked at once, during installation; the choice is not made again.
    auto opaque = Gtk::CssProvider::create();
    opaque->load_from_data(R"css(
tooltip, tooltip.background { background-color: #26262c; border-radius: 0; box-shadow: none;
                              border: 1px solid #6a6a75; }
tooltip label { color: #ffffff; }
)css");
    Gtk::StyleContext::add_provider_for_screen(screen, opaque, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
}

}  // namespace korvel
