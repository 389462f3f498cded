/*
 * Answers questions about monitors, the view's window and the pointer by asking GDK afresh on each
 * call. Every request first resolves the view's display, then goes to one query that builds the
 * JSON reply. Nothing is cached, so a monitor index holds only until the set of monitors changes.
 */
#include "platform/plugins/screen_info_plugin.h"

#include <gtk/gtk.h>

#include <stdexcept>

namespace korvel::plugins {

namespace {
nlohmann::json rect(const GdkRectangle& r) {
  return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

// Throws rather than returning null, so the queries below can use the display unchecked.
GdkDisplay* displayOf(Gtk::Widget& view) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(view.gobj()));
  if (!display) display = gdk_display_get_default();
  if (!display) throw std::runtime_error("screen information: no display");
  return display;
}

nlohmann::json monitors(GdkDisplay* display) {
  nlohmann::json out = nlohmann::json::array();
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle geometry, workArea;
    gdk_monitor_get_geometry(m, &geometry);
    gdk_monitor_get_workarea(m, &workArea);
    // GDK gives null for a name it does not know, and the reply then carries an empty string.
    const char* manufacturer = gdk_monitor_get_manufacturer(m);
    const char* model = gdk_monitor_get_model(m);
    // GDK reports the refresh rate in millihertz: 59940 becomes 59.94 Hz.
    out.push_back({{"index", i},
                   {"primary", bool(gdk_monitor_is_primary(m))},
                   {"manufacturer", manufacturer ? manufacturer : ""},
                   {"model", model ? model : ""},
                   {"geometry", rect(geometry)},
                   {"workArea", rect(workArea)},
                   {"scaleFactor", gdk_monitor_get_scale_factor(m)},
                   {"refreshRate", gdk_monitor_get_refresh_rate(m) / 1000.0},
                   {"widthMm", gdk_monitor_get_width_mm(m)},
                   {"heightMm", gdk_monitor_get_height_mm(m)}});
  }
  return out;
}

// Gives JSON null while the view has no toplevel or that window is not realized, since GDK can
// only place a GdkWindow. GDK answers with a monitor pointer, so the loop looks for its position
// in the same numbering that monitors() uses for "index".
nlohmann::json windowMonitor(Gtk::Widget& view, GdkDisplay* display) {
  Gtk::Window* window = embed::toplevelOf(view);
  GdkWindow* gdkWindow = window ? gtk_widget_get_window(GTK_WIDGET(window->gobj())) : nullptr;
  if (!gdkWindow) return nullptr;
  GdkMonitor* m = gdk_display_get_monitor_at_window(display, gdkWindow);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    if (gdk_display_get_monitor(display, i) == m) return i;
  return nullptr;
}

nlohmann::json cursor(GdkDisplay* display) {
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) throw std::runtime_error("screen information: no pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return {{"x", x}, {"y", y}};
}

// The method name is taken by value so that the coroutine frame owns it and does not depend on the
// caller's string.
Task<nlohmann::json> handle(Gtk::Widget* view, std::string method) {
  GdkDisplay* display = displayOf(*view);
  if (method == "getMonitors") co_return monitors(display);
  if (method == "getWindowMonitor") co_return windowMonitor(*view, display);
  if (method == "getCursorPosition") co_return cursor(display);
  throw embed::MethodNotImplemented(method);
}
}  // namespace

void registerScreenInfoPlugin(embed::PluginRegistrar& registrar) {
  // The handler keeps a bare pointer, so the view has to live as long as the handler can be
  // called.
  Gtk::Widget* view = &registrar.view();
  registrar.channel(kScreenInfoChannel).setHandler([view](const std::string& method, const nlohmann::json&) {
    return handle(view, method);
  });
}

}  // namespace korvel::plugins
