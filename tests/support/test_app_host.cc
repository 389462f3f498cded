/*
 * Keeps one GTK window and a table of in-process method channels for an app under test. Building a
 * host brings GTK up and registers two handlers; a channel asked for by another name starts
 * without one from here. The free functions read and write whole files.
 */
#include "tests/support/test_app_host.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <fstream>
#include <sstream>

#include "platform/plugins/media_player_libraries_plugin.h"
#include "platform/plugins/window_manager_plugin.h"

namespace korvel::testing {

TestAppHost::TestAppHost() {
  // The initialiser runs once per process, however many hosts are built, and must come before the
  // first Gtk::Window.
  static bool ready = [] {
    gtk_init_check(nullptr, nullptr);
    Gtk::Main::init_gtkmm_internals();
    return true;
  }();
  (void)ready;
  _window = std::make_unique<Gtk::Window>();
  _window->set_default_size(1280, 720);
  for (const char* name : {plugins::kMediaPlayerLibrariesChannel, plugins::kWindowManagerChannel}) {
    channel(name).setHandler([](const std::string& method, const nlohmann::json&) -> Task<nlohmann::json> {
      if (method != "ensureInitialized") throw embed::MethodNotImplemented(method);
      co_return nullptr;
    });
  }
}

TestAppHost::~TestAppHost() = default;

void TestAppHost::setRoot(Gtk::Widget& widget) {
  if (auto* child = _window->get_child()) _window->remove();
  _window->add(widget);
  // As the real view does: the app decides which of its widgets are visible.
  widget.show();
  _window->show();
}

embed::MethodChannel& TestAppHost::channel(const std::string& name) {
  // A new name gets an empty slot, filled below. Filled slots are not replaced, so returned
  // references last as long as the host.
  auto& slot = _channels[name];
  if (!slot) slot = std::make_unique<embed::MethodChannel>(name);
  return *slot;
}

std::string TestAppHost::assetsPath() const { return std::string(KORVEL_BUILD_DIR) + "/bundle/data"; }

std::string readFile(const std::string& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& text) {
  gchar* dir = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(dir, 0700);
  g_free(dir);
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace korvel::testing
