// Every route change of the app reaches the analytics endpoint as a page view.
#include <glib.h>

#include "app/routes.h"
#include "peers/addon/addon_stand_in.h"
#include "platform/analytics/matomo_tracker.h"
#include "tests/app_ui/app_ui_fixture.h"

namespace korvel::appui {
namespace {

struct RouteAnalytics : AppUi {
  peers::AddonStandIn matomo;
  json user = server->createUser("ann@example.com", "secret-pass-1", "Ann");

  void SetUp() override {
    AppUi::SetUp();
    matomo.reply("/matomo.php", peers::Reply{204, "", "text/plain"});
    MatomoTracker::instance().initialize(matomo.baseUrl() + "/matomo.php", "3");
  }
  // The (url, action name) pairs the endpoint has seen, in order.
  std::vector<std::pair<std::string, std::string>> views() {
    // The query is parsed anew for each request. If parsing fails, q is null, each lookup gives an
    // empty string and the site id check fails, so a broken request is not silently skipped.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : matomo.requests()) {
      GHashTable* q = g_uri_parse_params(r.query.c_str(), -1, "&", G_URI_PARAMS_NONE, nullptr);
      // Returns a copy, because the values belong to the table, which is released before the next
      // request.
      auto get = [q](const char* k) {
        auto* v = q ? static_cast<const char*>(g_hash_table_lookup(q, k)) : nullptr;
        return std::string(v ? v : "");
      };
      EXPECT_EQ(get("idsite"), "3");
      out.emplace_back(get("url"), get("action_name"));
      if (q) g_hash_table_unref(q);
    }
    return out;
  }
  bool waitForViews(size_t n) {
    // Once n requests are in, the loop runs for another 100 ms so that a surplus request can still
    // arrive and spoil the exact comparison in views(). The comma makes the result true.
    return test::pumpUntil([&] { return matomo.requests().size() >= n; }) && (test::pumpFor(100), true);
  }
};

TEST_F(RouteAnalytics, ShownLocationsAreReportedAsPageViews) {
  start();
  ASSERT_TRUE(waitForPage("SignInPage"));
  ASSERT_TRUE(waitForViews(1));
  // Drops the view of the opening sign-in page; the count of five and the expected list start at
  // the push below.
  matomo.clearRequests();

  ASSERT_TRUE(router().push("/signup"));
  ASSERT_TRUE(waitForPage("SignUpPage"));
  ASSERT_TRUE(router().back() == BackResult::Popped);
  ASSERT_TRUE(waitForPage("SignInPage"));
  session().save(server->issueToken(user["id"], 3600), user);  // the sign-in page goes to "/"
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  ASSERT_TRUE(test::click(*test::findByName(window(), "tab-search", true)));
  ASSERT_TRUE(waitForPage("SearchPage"));
  ASSERT_TRUE(router().push("/info/stremio/c1/l1/movie/tt1?hero=h"));
  ASSERT_TRUE(waitForPage("StremioItemPage"));

  ASSERT_TRUE(waitForViews(5));
  using V = std::pair<std::string, std::string>;
  // The last pair shows how the two values differ: the url keeps the concrete ids and the query,
  // while the action name is the route's pattern.
  EXPECT_EQ(views(), (std::vector<V>{
                         {"/signup", "/signup"},
                         {"/signin", "/signin"},  // back on sign-in after the pop
                         {"/", "/"},
                         {"/search", "/search"},
                         {"/info/stremio/c1/l1/movie/tt1?hero=h", "/info/stremio/:connection/:library/:type/:id"},
                     }));
}

TEST_F(RouteAnalytics, APopReportsThePageUnderneath) {
  RouteEvent pop{RouteEvent::Kind::Pop, RouteInfo{"sub-page", ""}, RouteInfo{"/search", "/search"}};
  auto view = AnalyticsRouteObserver::pageViewFor(pop);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->first, "/search");
  RouteEvent pushDirect{RouteEvent::Kind::Push, RouteInfo{"sub-page", ""}, RouteInfo{"/", "/"}};
  EXPECT_EQ(AnalyticsRouteObserver::pageViewFor(pushDirect)->first, "sub-page");
  // Nothing lies under the popped route, so there is no page to report.
  RouteEvent lastPop{RouteEvent::Kind::Pop, RouteInfo{"x", "/x"}, std::nullopt};
  EXPECT_FALSE(AnalyticsRouteObserver::pageViewFor(lastPop));
}

}  // namespace
}  // namespace korvel::appui
