// The window's icon: the theme's when the icon is installed, the bundle's own PNGs before that.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <set>

#include "runner/window_icon.h"

using korvel::runner::applyWindowIcon;

TEST(RunnerWindowIcon, BundlePicturesUntilTheThemeKnowsTheIconThenTheThemeName) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display: run under xvfb-run";
  const std::string assets = std::string(KORVEL_BUILD_DIR) + "/bundle/data";
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  ASSERT_FALSE(gtk_icon_theme_has_icon(theme, korvel::runner::kAppIconName)) << "installed on this machine";

  GtkWindow* nowhere = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  applyWindowIcon(nowhere, "/nonexistent");  // no pictures: no icon, and no failure
  EXPECT_EQ(gtk_window_get_icon_list(nowhere), nullptr);
  gtk_widget_destroy(GTK_WIDGET(nowhere));

  GtkWindow* bundled = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  applyWindowIcon(bundled, assets);
  GList* icons = gtk_window_get_icon_list(bundled);
  std::set<int> sizes;
  for (GList* l = icons; l; l = l->next) {
    auto* pixbuf = GDK_PIXBUF(l->data);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
    sizes.insert(gdk_pixbuf_get_width(pixbuf));
  }
  g_list_free(icons);
  EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 128, 256}));
  EXPECT_EQ(gtk_window_get_icon_name(bundled), nullptr);
  gtk_widget_destroy(GTK_WIDGET(bundled));

  // Installed: the theme finds it under the icons folder a prefix's share/ holds.
  gtk_icon_theme_append_search_path(theme, (assets + "/icons").c_str());
  ASSERT_TRUE(gtk_icon_theme_has_icon(theme, korvel::runner::kAppIconName));
  GtkWindow* themed = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  applyWindowIcon(themed, "/nonexistent");
  EXPECT_STREQ(gtk_window_get_icon_name(themed), korvel::runner::kAppIconName);
  gtk_widget_destroy(GTK_WIDGET(themed));
}
