#pragma once
// The whole app started in-process against a PocketBase stand-in, in a real window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "app/engine/app_engine.h"
#include "app/korvel_app.h"
#include "app/start_up.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/core/async.h"
#include "tests/support/test_app_host.h"
#include "tests/support/ui_harness.h"

namespace korvel::appui {

using nlohmann::json;

struct AppUi : ::testing::Test {
  static void SetUpTestSuite() { setenv("KORVEL_SECRET_STORE", "file", 1); }

  void SetUp() override { test::ensureGtk(); }
  void TearDown() override {
    // Writes still queued would land in a folder that is about to go.
    if (AppEngine::initialized()) {
      blockOn(session().flush());
      blockOn(AppEngine::instance().preferences().flush());
    }
    tearDownForTesting();
    host.reset();
    AppEngine::resetForTesting();
  }

  std::string prefsPath() const { return dir.file("config/preferences.json"); }
  json readPrefs() {
    auto text = testing::readFile(prefsPath());
    return text.empty() ? json::object() : json::parse(text);
  }

  // Starts the app; with `signedInAs`, a session for that user is stored first.
  void start(KorvelApp::Options options = {}, const json* signedInAs = nullptr) {
    json prefs = json::object();
    if (signedInAs) {
      prefs["pb_auth"] = json{{"token", server->issueToken((*signedInAs)["id"], 3600)}, {"model", *signedInAs}}.dump();
    }
    testing::writeFile(prefsPath(), prefs.dump());
    host = std::make_unique<testing::TestAppHost>();
    blockOn(startUp(host.get(), AppEngine::Options{prefsPath(), "", server->baseUrl(), dir.file("korvel_db.sqlite")}, options));
    ASSERT_TRUE(waitDrawn());
    server->clearRequests();
  }

  Gtk::Window& window() { return *host->window(); }
  Router& router() { return *runningApp()->router(); }
  AuthStore& session() { return AppEngine::instance().pb.authStore(); }

  bool waitDrawn() {
    bool drawn = false;
    auto conn = window().signal_draw().connect(
        [&drawn](const Cairo::RefPtr<Cairo::Context>&) {
          drawn = true;
          return false;
        },
        true);
    window().queue_draw();
    bool ok = test::pumpUntil([&] { return window().get_mapped() && drawn; });
    conn.disconnect();
    test::settle();
    return ok;
  }

  // The name of the page the user sees now (the current tab's top page when the shell shows).
  std::string shownPage() {
    Page* top = router().currentNavigator().top();
    return top ? std::string(top->get_name()) : std::string();
  }
  bool waitForPage(const std::string& name, unsigned timeoutMs = 5000) {
    bool ok = test::pumpUntil([&] { return shownPage() == name; }, timeoutMs);
    test::settle();
    return ok;
  }
  template <typename P>
  P* shownAs() {
    return dynamic_cast<P*>(router().currentNavigator().top());
  }

  // Resizes the window and waits until the layout for the new width is in place.
  bool resizeTo(int width, int height = 720) {
    window().resize(width, height);
    bool ok = test::pumpUntil([&] { return window().get_allocated_width() == width; });
    test::pumpFor(100);
    return ok && waitDrawn();
  }

  void screenshot(const std::string& name) {
    waitDrawn();
    test::saveScreenshot(window(), test::artifactPath(name));
  }

  testing::TempDir dir;
  std::unique_ptr<peers::PocketBaseStandIn> server = std::make_unique<peers::PocketBaseStandIn>();
  std::unique_ptr<testing::TestAppHost> host;
};

}  // namespace korvel::appui
