/*
 * Puts a dark theme name into the environment for GTK's start, takes it out once the settings
 * exist, and can later make the same choice through those settings. The calls belong in that
 * order, because setByUs and startedDark carry what the first two did over to the later ones.
 */
#include "platform/widgets/dark_theme.h"

#include <gtk/gtk.h>

namespace korvel {

namespace {
constexpr const char* kStartTheme = "Adwaita";
bool setByUs = false;
bool startedDark = false;

void choose(GtkSettings* settings) { g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr); }
}  // namespace

void setDarkThemeForStart() {
  // Even an empty value counts as set; setByUs then stays false, so endDarkThemeForStart leaves
  // the variable alone.
  if (g_getenv("GTK_THEME")) return;
  g_setenv("GTK_THEME", "Adwaita:dark", TRUE);
  setByUs = true;
}

void endDarkThemeForStart() {
  if (!setByUs) return;
  // The settings, and with them the theme, are made on first use: now, while the name holds.
  startedDark = gtk_settings_get_default() != nullptr;
  g_unsetenv("GTK_THEME");
  setByUs = false;
}

void preferDarkTheme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return;
  gchar* name = nullptr;
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-theme-name", &name, "gtk-application-prefer-dark-theme", &dark, nullptr);
  bool loaded = startedDark && g_strcmp0(name, kStartTheme) == 0;
  g_free(name);
  if (dark) return;
  if (!loaded) {
    choose(settings);
    return;
  }
  static bool waiting = false;
  if (waiting) return;
  waiting = true;
  g_signal_connect(settings, "notify::gtk-theme-name",
                   G_CALLBACK(+[](GtkSettings* s, GParamSpec*, gpointer) {
                     // The data pointer is only a key for finding this handler, which removes
                     // itself so that it runs once.
                     g_signal_handlers_disconnect_matched(s, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                                          const_cast<char*>(kStartTheme));
                     choose(s);
                   }),
                   const_cast<char*>(kStartTheme));
}

}  // namespace korvel
