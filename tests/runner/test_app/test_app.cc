// A stand-in for the app library. It records what its host handed it; with
// RUNNER_TEST_APP_REPORT set it also writes, once the window is up, a JSON report of the
// arguments, the window and a few plugin round-trips to that file, then closes the window.
#include "tests/runner/test_app/test_app.h"

#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/core/async.h"
#include "platform/embed/engine_view.h"

using korvel::Task;
using nlohmann::json;

namespace {
RunnerTestAppRecord record;
json openedFiles = json::array();

Task<json> call(korvel::embed::AppHost* host, const char* channel, const char* method, json args = nullptr) {
  try {
    json value = co_await host->channel(channel).invoke(method, args);
    co_return json{{"ok", value}};
  } catch (const std::exception& e) {
    co_return json{{"error", e.what()}};
  }
}

Task<void> report(korvel::embed::AppHost* host, std::string path) {
  // Let the window reach its first size before looking at it.
  co_await korvel::sleep(300);
  if (const char* expected = g_getenv("RUNNER_TEST_APP_EXPECT_FILES"))
    for (int waited = 0; openedFiles.size() < std::stoul(expected) && waited < 15000; waited += 50) co_await korvel::sleep(50);
  json out;
  out["openedFiles"] = openedFiles;
  out["arguments"] = host->entryArguments();
  out["assetsPath"] = host->assetsPath();
  if (Gtk::Window* w = host->window()) {
    int width = 0, height = 0;
    w->get_size(width, height);
    auto* titlebar = gtk_window_get_titlebar(w->gobj());
    out["window"] = {{"title", w->get_title()},
                     {"width", width},
                     {"height", height},
                     {"headerBar", titlebar && GTK_IS_HEADER_BAR(titlebar)},
                     {"headerBarTitle", titlebar && GTK_IS_HEADER_BAR(titlebar)
                                            ? gtk_header_bar_get_title(GTK_HEADER_BAR(titlebar))
                                            : ""}};
  }
  if (auto* view = dynamic_cast<korvel::embed::EngineView*>(host)) {
    json plugins = json::array();
    for (const auto& name : view->registry().plugins())
      plugins.push_back({{"name", name}, {"channels", view->registry().channelsOf(name)}});
    out["plugins"] = plugins;
  }
  out["sqlite"] = co_await call(host, "korvel/sqlite_libraries", "initialize");
  out["alwaysOnTopBefore"] = co_await call(host, "korvel/window_manager", "isAlwaysOnTop");
  json onTop = {{"value", true}};
  out["setAlwaysOnTop"] = co_await call(host, "korvel/window_manager", "setAlwaysOnTop", onTop);
  out["alwaysOnTopAfter"] = co_await call(host, "korvel/window_manager", "isAlwaysOnTop");
  out["monitors"] = co_await call(host, "korvel/screen_info", "getMonitors");
  out["fileOpenChannelHasHandler"] = host->channel("media.korvel.client/file").hasHandler();
  // The application this process runs, as it is while running.
  if (GApplication* app = g_application_get_default()) {
    out["application"] = {{"id", g_application_get_application_id(app)},
                          {"nonUnique", (g_application_get_flags(app) & G_APPLICATION_NON_UNIQUE) != 0},
                          {"registered", bool(g_application_get_is_registered(app))},
                          {"remote", bool(g_application_get_is_remote(app))}};
  }
  {
    std::ofstream file(path + ".part");
    file << out.dump(2);
  }
  std::rename((path + ".part").c_str(), path.c_str());
  if (Gtk::Window* w = host->window()) w->close();
}
}  // namespace

extern "C" RunnerTestAppRecord* runner_test_app_record() { return &record; }

extern "C" void korvel_app_main(korvel::embed::AppHost* host) {
  ++record.calls;
  record.host = host;
  record.arguments = host->entryArguments();
  record.hadWindowAtEntry = host->window() != nullptr;

  // The app's own file-open handler, recording instead of opening; only when asked, so the report
  // otherwise shows the channel as the runner leaves it.
  if (g_getenv("RUNNER_TEST_APP_EXPECT_FILES")) {
    host->channel("media.korvel.client/file").setHandler([host](const std::string& method, const json& args) -> Task<json> {
      // Must arrive after the first screen is in place.
      auto* view = dynamic_cast<korvel::embed::EngineView*>(host);
      Gtk::Widget* root = view ? view->get_child() : nullptr;
      openedFiles.push_back({{"method", method}, {"args", args}, {"rootShown", root && root->get_visible()}});
      co_return nullptr;
    });
  }
  auto* label = Gtk::manage(new Gtk::Label("runner test app"));
  label->set_name("RunnerTestAppRoot");
  host->setRoot(*label);

  if (const char* path = g_getenv("RUNNER_TEST_APP_REPORT")) korvel::spawn(report(host, path));
}
