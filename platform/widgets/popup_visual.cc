/*
 * Hooks the realize signal of every GtkWindow so that popups on an uncomposited X11 screen get the
 * screen's default visual; elsewhere windows realize as usual.
 */
#include "platform/widgets/popup_visual.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace korvel {
namespace {

#ifdef GDK_WINDOWING_X11
// Goes from the X default visual to GDK's object for the same id. Null on a non-X11 screen, such
// as Wayland, and the caller then leaves the visual alone.
GdkVisual* screenOwnVisual(GdkScreen* screen) {
  if (!GDK_IS_X11_SCREEN(screen)) return nullptr;
  Display* display = gdk_x11_display_get_xdisplay(gdk_screen_get_display(screen));
  Visual* own = DefaultVisual(display, gdk_x11_screen_get_screen_number(screen));
  return own ? gdk_x11_screen_lookup_visual(screen, own->visualid) : nullptr;
}

// Stands in front of GtkWindow's realize, which is where a window's visual is read.
void realizeWithScreenVisual(GtkWidget* widget) {
  auto* window = GTK_WINDOW(widget);
  GdkScreen* screen = gtk_widget_get_screen(widget);
  if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP && screen && !gdk_screen_is_composited(screen))
    if (GdkVisual* own = screenOwnVisual(screen)) gtk_widget_set_visual(widget, own);
  // Must run for every window, popup or not, as GTK's own handler does the actual realizing.
  g_signal_chain_from_overridden_handler(widget);
}
#endif

}  // namespace

void ensurePopupsUseTheScreenVisual() {
#ifdef GDK_WINDOWING_X11
  static bool installed = false;
  if (installed) return;
  installed = true;
  g_signal_override_class_handler("realize", GTK_TYPE_WINDOW, G_CALLBACK(realizeWithScreenVisual));
#endif
}

}  // namespace korvel
