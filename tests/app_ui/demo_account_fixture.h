#pragma once
// The demo account `make run` offers, on the demo add-on's catalog, signed in on the home tab.
#include <memory>
#include <string>
#include <vector>

#include "app/pages/home_tab_page.h"
#include "peers/addon/addon_stand_in.h"
#include "peers/demo_addon/demo_catalog.h"
#include "platform/state/query_client.h"
#include "tests/app_ui/app_ui_fixture.h"

namespace korvel::appui {

struct DemoAccountUi : AppUi {
  peers::AddonStandIn addon;
  std::unique_ptr<peers::DemoCatalog> catalog;
  peers::DemoAccount account;

  void SetUp() override {
    AppUi::SetUp();
    QueryClient::instance().clear();
  }
  void TearDown() override {
    QueryClient::instance().clear();
    AppUi::TearDown();
  }

  // Seeds the account on a catalog whose streams play `mediaFiles`, starts the app signed in and
  // waits for the home tab.
  void startSignedInToDemo(const std::vector<std::string>& mediaFiles) {
    catalog = std::make_unique<peers::DemoCatalog>(addon, mediaFiles);
    peers::DemoSeed seed;
    seed.email = "demo@korvel.local";
    seed.password = "demo-pass-1";
    seed.addonUrl = addon.manifestUrl();
    seed.manifest = peers::DemoCatalog::manifest();
    account = peers::seedDemo(*server, seed);
    json user = *server->record("users", account.userId);
    start({}, &user);
    ASSERT_TRUE(waitForPage("HomeTabPage"));
  }
};

}  // namespace korvel::appui
