// The dark theme from GTK's start: the runner's environment names it only while GTK starts, and
// choosing it afterwards does not make GTK parse its theme a second time.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/core/async.h"
#include "platform/widgets/dark_theme.h"

namespace {

// Adwaita's window background: light is #f6f5f4, dark #353535.
double backgroundLightness(GtkWidget* widget) {
  GdkRGBA rgba{};
  EXPECT_TRUE(gtk_style_context_lookup_color(gtk_widget_get_style_context(widget), "theme_bg_color", &rgba));
  return (rgba.red + rgba.green + rgba.blue) / 3;
}

std::string childSees() {
  gchar* out = nullptr;
  const char* argv[] = {"/bin/sh", "-c", "printf %s \"${GTK_THEME-unset}\"", nullptr};
  EXPECT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                           nullptr, nullptr, nullptr));
  std::string seen = out ? out : "";
  g_free(out);
  return seen;
}

TEST(DarkThemeStart, AThemeTheUserNamedIsLeftAsItIs) {
  g_setenv("GTK_THEME", "HighContrast", TRUE);
  korvel::setDarkThemeForStart();
  EXPECT_STREQ(g_getenv("GTK_THEME"), "HighContrast");
  korvel::endDarkThemeForStart();
  EXPECT_STREQ(g_getenv("GTK_THEME"), "HighContrast");
  g_unsetenv("GTK_THEME");
}

TEST(DarkThemeStart, GtkStartsDarkAndChoosingDarkLaterCostsNoSecondParse) {
  korvel::setDarkThemeForStart();
  EXPECT_STREQ(g_getenv("GTK_THEME"), "Adwaita:dark");
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  korvel::endDarkThemeForStart();
  // Gone from the environment again: programs launched from here do not inherit it.
  EXPECT_EQ(g_getenv("GTK_THEME"), nullptr);
  EXPECT_EQ(childSees(), "unset");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  korvel::pumpUntil([&] { return gtk_widget_get_mapped(window); });
  EXPECT_LT(backgroundLightness(window), 0.5) << "the first theme GTK loaded is the dark one";

  int restyled = 0;
  g_signal_connect_swapped(window, "style-updated", G_CALLBACK(+[](int* n) { ++*n; }), &restyled);
  korvel::preferDarkTheme();
  korvel::pumpUntil([] { return false; }, 200);
  EXPECT_EQ(restyled, 0) << "choosing the dark theme loaded the theme again";
  EXPECT_LT(backgroundLightness(window), 0.5);

  // A desktop that switches themes later: the dark variant is then the settings' own choice.
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-theme-name", "Adwaita", nullptr);
  korvel::pumpUntil([] { return false; }, 200);
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  EXPECT_TRUE(dark);
  EXPECT_LT(backgroundLightness(window), 0.5);
  gtk_widget_destroy(window);
}

TEST(DarkThemeStart, WithoutTheStartTheChoiceIsMadeAtOnce) {
  // GTK started on its light theme (as in a host that did not name the dark one).
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  korvel::pumpUntil([&] { return gtk_widget_get_mapped(window); });
  ASSERT_GT(backgroundLightness(window), 0.5);
  korvel::preferDarkTheme();
  korvel::pumpUntil([] { return false; }, 200);
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  EXPECT_TRUE(dark);
  EXPECT_LT(backgroundLightness(window), 0.5);
  gtk_widget_destroy(window);
}

}  // namespace
