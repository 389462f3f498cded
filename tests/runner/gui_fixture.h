#pragma once
// Shared by the runner's in-process GUI tests: GTK on the X display the tests run under, a
// shown top-level window holding an EngineView on the stand-in app library, and helpers to
// await channel calls.
#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <memory>

#include "platform/core/async.h"
#include "platform/embed/engine_view.h"
#include "runner/generated_plugin_registrant.h"
#include "tests/runner/test_app/test_app.h"

namespace korvel::runner_test {

inline void requireDisplay() {
  // GUI tests run under Xvfb (make test provides one); without a display they cannot pass.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display: run under xvfb-run";
  // The tests build gtkmm windows before any view exists (the runner's windows are GTK's own).
  Gtk::Main::init_gtkmm_internals();
}

inline RunnerTestAppRecord* testAppRecord() {
  GModule* module = g_module_open(RUNNER_TEST_APP, G_MODULE_BIND_LAZY);
  if (!module) return nullptr;
  gpointer fn = nullptr;
  g_module_symbol(module, "runner_test_app_record", &fn);
  return fn ? reinterpret_cast<RunnerTestAppRecord* (*)()>(fn)() : nullptr;
}

inline std::shared_ptr<embed::Project> testProject(std::vector<std::string> args = {}) {
  auto project = std::make_shared<embed::Project>("/nonexistent/assets", RUNNER_TEST_APP);
  project->setEntryArguments(std::move(args));
  return project;
}

// A shown window with a view and, when asked, the runner's plugins, the way the runner builds
// them (without its title-bar choice).
struct HostedView {
  explicit HostedView(bool withPlugins = true, bool headerBar = false) {
    window = std::make_unique<Gtk::Window>();
    window->set_title("korvel_client");
    if (headerBar) {
      GtkWidget* header = gtk_header_bar_new();
      gtk_widget_show(header);
      gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
      gtk_window_set_titlebar(window->gobj(), header);
    }
    window->set_default_size(1280, 720);
    window->show();
    view = Gtk::manage(new embed::EngineView(testProject()));
    view->show();
    window->add(*view);
    if (withPlugins) registerGeneratedPlugins(view);
    pumpUntil([&] { return view->entryCalled() && window->get_mapped(); }, 5000);
  }
  nlohmann::json call(const std::string& channel, const std::string& method, nlohmann::json args = nullptr) {
    return blockOn(view->channel(channel).invoke(method, std::move(args)));
  }
  std::unique_ptr<Gtk::Window> window;
  embed::EngineView* view = nullptr;
};

// Lets pending redraws, configures and idles run.
inline void settle(unsigned ms = 100) {
  gint64 until = g_get_monotonic_time() + gint64(ms) * 1000;
  pumpUntil([&] { return g_get_monotonic_time() >= until; }, ms + 1000);
}

}  // namespace korvel::runner_test
