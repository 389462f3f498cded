/*
 * Adds one style sheet to the default screen on the first successful call. Widgets get their look
 * by adding the class names used here, so renaming a class means changing the screens too.
 */
#include "app/features/settings/ui/settings_style.h"

#include <gtkmm.h>

#include "app/pages/page_style.h"

namespace korvel {

void ensureSettingsStyle() {
  static bool installed = false;
  if (installed) return;
  auto screen = Gdk::Screen::get_default();
  // Returns before the flag is set, so a call made without a display leaves a later one free to
  // install the styles.
  if (!screen) return;
  installed = true;
  ensurePageStyle();
  auto css = Gtk::CssProvider::create();
  // Subtitles #b0b0b8 on the near-black page: about 9:1.
  css->load_from_data(R"css(
.korvel-settings-black { background-color: #000000; }
.korvel-settings-item { padding: 4px 8px; border-radius: 8px; }
.korvel-settings-item:focus { box-shadow: inset 0 0 0 2px #90caf9; outline-style: none; }
.korvel-settings-item-title { font-size: 16px; color: #ffffff; }
.korvel-settings-item-subtitle { font-size: 13px; color: #b0b0b8; }
.korvel-settings-header { font-size: 13px; font-weight: bold; color: #b0b0b8; margin-top: 12px; }
.korvel-avatar-circle { border-radius: 999px; background-color: #3a3a44; color: #ffffff; }
.korvel-avatar-button { background: transparent; background-image: none; border: none; border-radius: 999px; }
.korvel-avatar-button:focus { box-shadow: inset 0 0 0 3px #90caf9; outline-style: none; }
.korvel-settings-value { font-size: 16px; color: #ffffff; }
)css");
  // The screen holds its own reference to the provider, so the styles outlast this local pointer.
  Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace korvel
