/*
 * Sets a window's icon by theme name, or failing that from the bundled PNG sizes that can be
 * loaded.
 */
#include "runner/window_icon.h"

namespace korvel::runner {

void applyWindowIcon(GtkWindow* window, const std::string& assetsPath) {
  if (gtk_icon_theme_has_icon(gtk_icon_theme_get_for_screen(gtk_window_get_screen(window)), kAppIconName)) {
    gtk_window_set_icon_name(window, kAppIconName);
    return;
  }
  GList* icons = nullptr;
  for (const char* size : {"16", "24", "32", "48", "64", "128", "256"}) {
    g_autofree gchar* file = g_strdup_printf("%s/icons/hicolor/%sx%s/apps/%s.png", assetsPath.c_str(), size, size, kAppIconName);
    // A size that is missing or unreadable is skipped; if none loads, the window's icon is left
    // alone.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file, nullptr)) icons = g_list_append(icons, pixbuf);
  }
  if (icons) gtk_window_set_icon_list(window, icons);
  // The window keeps its own references, so the list's are released here.
  g_list_free_full(icons, g_object_unref);
}

}  // namespace korvel::runner
