/*
 * Loads style sheets from resources and remembers the installed paths for the life of the process.
 */
#include "platform/widgets/css_resource.h"

#include <gtkmm.h>

#include <set>
#include <stdexcept>

namespace korvel {

void installCssResource(const std::string& resourcePath) {
  static std::set<std::string> installed;
  if (installed.count(resourcePath)) return;
  auto screen = Gdk::Screen::get_default();
  if (!screen) return;
  auto css = Gtk::CssProvider::create();
  try {
    css->load_from_resource(resourcePath);
  } catch (const Glib::Error& e) {
    throw std::runtime_error("Style sheet " + resourcePath + ": " + e.what());
  }
  Gtk::StyleContext::add_provider_for_screen(screen, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Recorded only after success, so a path that failed to load is tried again on the next call.
  installed.insert(resourcePath);
}

}  // namespace korvel
