// Every route of the route table, opened and closed while its first request is still out, against
// a backend and an add-on that both take their time: nothing crashes, and nothing is reported
// once the page is gone. Run under AddressSanitizer as well.
#include <iostream>
#include <map>

#include "app/pages/sign_in_page.h"
#include "app/routes.h"
#include "peers/addon/addon_stand_in.h"
#include "platform/core/log.h"
#include "tests/app_ui/app_ui_fixture.h"

namespace korvel::appui {
namespace {

constexpr unsigned kDelayMs = 300;

struct CloseWhileLoading : AppUi {
  peers::AddonStandIn addon;
  peers::DemoAccount account;
  json user;
  std::vector<std::string> lines;  // logged since the last close

  void SetUp() override {
    AppUi::SetUp();
    json manifest = {{"id", "slow"},
                     {"version", "1.0.0"},
                     {"name", "Slow"},
                     {"types", {"movie", "series"}},
                     {"idPrefixes", {"tt"}},
                     {"resources", {"catalog", "meta", "stream"}},
                     {"catalogs", {{{"type", "movie"}, {"id", "top"}, {"name", "Top"}, {"extra", {{{"name", "search"}}, {{"name", "genre"}, {"options", {"Drama"}}}}}}}}};
    addon.setManifest(manifest);
    addon.setFallback([](const peers::SeenRequest& r) -> std::optional<peers::Reply> {
      if (r.path.find("/catalog/") == 0) return peers::Reply::json({{"metas", {{{"id", "tt1"}, {"type", "movie"}, {"name", "One"}}}}});
      if (r.path.find("/meta/") == 0) return peers::Reply::json({{"meta", {{"id", "tt1"}, {"type", "movie"}, {"name", "One"}}}});
      if (r.path.find("/stream/") == 0) return peers::Reply::json({{"streams", {{{"name", "S"}, {"url", "http://media.invalid/1"}}}}});
      return std::nullopt;
    });
    peers::DemoSeed seed;
    seed.email = "ann@example.com";
    seed.password = "secret-pass-1";
    seed.addonUrl = addon.manifestUrl();
    seed.manifest = manifest;
    account = peers::seedDemo(*server, seed);
    user = *server->record("users", account.userId);
    observeLogForTesting([this](std::string_view line) { lines.emplace_back(line); });
  }
  void TearDown() override {
    observeLogForTesting({});
    AppUi::TearDown();
  }

  std::string locationFor(const std::string& pattern) {
    std::map<std::string, std::string> values = {{"connection", account.connectionId},
                                                 {"library", account.libraryIds.at(0)},
                                                 {"libraryId", account.libraryIds.at(0)},
                                                 {"type", "movie"},
                                                 {"id", "tt1"}};
    std::string out;
    for (size_t i = 0; i < pattern.size();) {
      if (pattern[i] != ':') {
        out += pattern[i++];
        continue;
      }
      size_t end = pattern.find('/', i);
      std::string name = pattern.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
      out += values.count(name) ? values[name] : "x";
      i = end == std::string::npos ? pattern.size() : end;
    }
    return out;
  }

  size_t requestsSeen() { return server->requests().size() + addon.requests().size(); }
  size_t held() { return addon.held(); }

  // Waits for the page's first request to go out; false when it sends none.
  bool firstRequestOut(size_t before) { return test::pumpUntil([&] { return requestsSeen() > before; }, 800); }

  // After a close: let every held answer arrive, then nothing may have been reported.
  void expectNothingReported(const std::string& what) {
    lines.clear();
    test::pumpFor(kDelayMs + 200);
    // A failure escaping a task, a screen's message, or any failure logged for what is gone.
    for (const auto& l : lines)
      for (const char* report : {"Unhandled", "Error", "ailed"})
        EXPECT_EQ(l.find(report), std::string::npos) << what << ": " << l;
    if (host) {
      for (auto* bar : test::findAllByName(window(), "message-bar", true))
        EXPECT_FALSE(bar->get_mapped()) << what << ": a message bar shows after the close";
    }
  }
};

TEST_F(CloseWhileLoading, EveryRouteClosesCleanlyWithItsFirstRequestOut) {
  start({}, &user);
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  auto patterns = router().patterns();
  ASSERT_FALSE(patterns.empty());
  server->setDelayMs(kDelayMs);
  addon.setLatency(kDelayMs);
  // Pages that can be popped are pushed and popped one by one.
  std::vector<std::string> tabRoots;
  for (const auto& [pattern, tabRoot] : patterns) {
    if (pattern == "/signin" || pattern == "/signup") continue;  // signed in, the guard sends these home
    if (tabRoot) {
      tabRoots.push_back(pattern);
      continue;
    }
    SCOPED_TRACE(pattern);
    std::string location = locationFor(pattern);
    size_t before = requestsSeen();
    ASSERT_TRUE(router().push(location)) << location;
    bool out = firstRequestOut(before);
    std::cout << location << (out ? ": closed with its first request out" : ": sent nothing") << std::endl;
    router().back();
    expectNothingReported(location);
  }
  // Tab roots are never popped: each is opened, and the whole app goes while their requests are out.
  for (const auto& pattern : tabRoots) {
    SCOPED_TRACE(pattern);
    size_t before = requestsSeen();
    ASSERT_TRUE(router().go(locationFor(pattern))) << pattern;
    firstRequestOut(before);
  }
  blockOn(session().flush());
  tearDownForTesting();
  host.reset();
  expectNothingReported("the app closed with every tab open");
}

// Signed out: sign-in pressed, and the page left for sign-up while the backend sits on the
// request. The client hangs up (the backend sees it go) and nothing is reported.
TEST_F(CloseWhileLoading, SignInClosedWhileItsRequestIsOut) {
  start();
  ASSERT_TRUE(waitForPage("SignInPage"));
  server->failNext(1, peers::Fault::Hang);
  auto* page = shownAs<SignInPage>();
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(test::typeText(page->usernameField().entry(), "ann@example.com"));
  ASSERT_TRUE(test::typeText(page->passwordField().entry(), "secret-pass-1"));
  ASSERT_TRUE(test::click(page->signInButton()));
  ASSERT_TRUE(test::pumpUntil([&] { return server->held() == 1; }));
  ASSERT_TRUE(router().go("/signup"));
  ASSERT_TRUE(waitForPage("SignUpPage"));
  EXPECT_TRUE(test::pumpUntil([&] { return server->held() == 0; }));
  expectNothingReported("sign-in");
  EXPECT_FALSE(session().isValid());
}

}  // namespace
}  // namespace korvel::appui
