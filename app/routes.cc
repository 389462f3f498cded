/*
 * Assembles the router from route patterns, page builders and a sign-in guard, and supplies the
 * pages with the services they need. createRouter() nests four tab branches in a shell and puts
 * item, stream and account pages beside it on the root stack. Builders run per navigation and take
 * their backend objects from AppEngine or from function-local singletons, while the optional host
 * adds links, folders and file picking. The finished router is attached to its root navigator,
 * which is how routerOf() gets from a widget back to it.
 */
#include "app/routes.h"

#include "app/engine/app_engine.h"
#include "app/features/library_list/library_source.h"
#include "app/features/downloads/download_service.h"
#include "app/pages/download_page.h"
#include "platform/http/http_client.h"
#include "app/pages/empty_page.h"
#include "app/pages/home_page.h"
#include "app/pages/home_tab_page.h"
#include "app/pages/library_view_page.h"
#include "app/pages/more_container.h"
#include "app/features/settings/user_profile.h"
#include "platform/plugins/file_selector_plugin.h"
#include "app/pages/search_page.h"
#include "app/pages/sign_in_page.h"
#include "app/pages/sign_up_page.h"
#include "app/pages/stremio_item_page.h"
#include "app/features/item/item_services.h"
#include "app/features/watch_history/base_watch_history.h"
#include "platform/plugins/url_launcher_plugin.h"
#include "app/pages/tab_root_page.h"
#include "platform/analytics/matomo_tracker.h"

namespace korvel {

NavigatorKey rootNavigatorKey{"root"};

// `index` must be 0 to 3; it is not checked. The keys are static, so the addresses handed to the
// shell branches stay valid after the router is built.
NavigatorKey& tabNavigatorKey(int index) {
  static NavigatorKey keys[] = {NavigatorKey("Home"), NavigatorKey("Search"), NavigatorKey("Downloads"),
                                NavigatorKey("Settings")};
  return keys[index];
}

namespace {

// The key under which createRouter() stores the router on the root navigator and routerOf() looks
// it up; both must use the same one.
constexpr const char* kRouterData = "korvel-router";

// A builder for pages that need nothing from the route: P must be default-constructible, and the
// match is dropped.
template <typename P>
PageBuilder page() {
  return [](const RouteMatch&) { return std::make_unique<P>(); };
}

// The browsing screens read through the app's backend client.
std::shared_ptr<LibrarySource> librarySource() {
  // Created on first use and shared from then on, so the home and search tabs work on the same
  // source object.
  static auto source = std::make_shared<BackendLibrarySource>();
  return source;
}

// The order matters: the engine instance is touched only once it is known to be initialized.
// Before that, everyone counts as signed out.
bool signedIn() { return AppEngine::initialized() && AppEngine::instance().pb.authStore().isValid(); }

ItemServices itemServices(embed::AppHost* host) {
  ItemServices services;
  services.readConnection = [](std::string id, CancelScope::Token cancel) {
    return BaseConnectionService::connectionByIdRaw(std::move(id), std::move(cancel));
  };
  services.readLibraries = [] { return BaseConnectionService::getLibraries(); };
  services.watchHistory = BaseWatchHistory::instance();
  services.downloads = DownloadService::instance();
  // Without a host there is no channel to call, so urlLauncher keeps its default value.
  if (host) services.urlLauncher = std::make_shared<ChannelUrlLauncher>(host->channel(plugins::kUrlLauncherChannel));
  return services;
}

// Asks the host's file selector for one image and yields its path. `host` is held as a bare
// pointer across the wait, so it must outlive the task.
Task<std::optional<std::string>> pickAvatarFile(embed::AppHost* host) {
  nlohmann::json types = nlohmann::json::array();
  for (const auto& t : avatarMimeTypes()) types.push_back(t);
  nlohmann::json args = {{"title", "Choose an avatar"},
                         {"acceptedTypeGroups", nlohmann::json::array({{{"label", "Images"}, {"mimeTypes", types}}})}};
  nlohmann::json path = co_await host->channel(plugins::kFileSelectorChannel).invoke("openFile", std::move(args));
  // A reply that is not a string, such as null, or an empty string counts as no file chosen.
  if (!path.is_string() || path.get<std::string>().empty()) co_return std::nullopt;
  co_return path.get<std::string>();
}

// Reads AppEngine directly, so the engine must be initialized before the settings page is built.
// pickImage is set only when there is a host to ask.
AccountServices accountServices(embed::AppHost* host, unsigned signOutPushLimitMs) {
  AccountServices services;
  services.pb = &AppEngine::instance().pb;
  services.secrets = AppEngine::instance().preferences().secrets();
  services.watchHistory = BaseWatchHistory::instance();
  if (host) services.pickImage = [host] { return pickAvatarFile(host); };
  services.signOutPushLimitMs = signOutPushLimitMs;
  return services;
}

}  // namespace

// Either redirect settles in one hop: signed out, "/settings" goes to "/signin", which then
// passes; signed in, "/signup" goes to "/", which passes too. The match is exact, so any new page
// meant for signed-out users must be added to `open`.
std::optional<std::string> routeGuard(const RouteMatch& state) {
  bool open = state.path == "/signin" || state.path == "/signup";
  bool in = signedIn();
  if (!in && !open) return std::string("/signin");
  if (in && open) return std::string("/");
  return std::nullopt;
}

std::unique_ptr<Router> createRouter(RouteOptions options) {
  // Copied into locals so that the builders capture plain values; they run long after `options` is
  // gone.
  unsigned leaveWindowMs = options.leaveWindowMs;
  embed::AppHost* host = options.host;
  unsigned signOutPushLimitMs = options.signOutPushLimitMs;
  RouterConfig config;
  config.rootNavigatorKey = &rootNavigatorKey;
  config.initialLocation = "/";
  config.redirect = routeGuard;
  config.redirectLimit = 5;
  config.observers = {&AnalyticsRouteObserver::instance()};
  // The branch order has to follow tabNavigatorKey()'s indices. "/library/:libraryId" sits in the
  // first branch, so a library opens on the Home tab's own stack with the shell still around it.
  ShellRoute shell(
      [leaveWindowMs](ShellNavigation& nav) -> std::unique_ptr<Page> {
        return std::make_unique<HomePage>(nav, leaveWindowMs);
      },
      {
          ShellBranch(&tabNavigatorKey(0), {Route("/", [](const RouteMatch&) { return std::make_unique<HomeTabPage>(librarySource()); }, true),
                                            Route("/library/:libraryId", page<LibraryViewPage>())}),
          ShellBranch(&tabNavigatorKey(1), {Route("/search", [](const RouteMatch&) { return std::make_unique<SearchPage>(librarySource()); }, true)}),
          ShellBranch(&tabNavigatorKey(2), {Route("/downloads", [host](const RouteMatch&) {
                                              std::shared_ptr<FolderOpener> folders;
                                              if (host) folders = std::make_shared<ChannelFolderOpener>(host->channel(plugins::kUrlLauncherChannel));
                                              return std::make_unique<DownloadPage>(DownloadService::instance(), HttpClient::shared(), folders);
                                            }, true)}),
          ShellBranch(&tabNavigatorKey(3), {Route("/settings", [host, signOutPushLimitMs](const RouteMatch&) {
                                              return std::make_unique<MoreContainer>(accountServices(host, signOutPushLimitMs));
                                            }, true)}),
      });
  // Routes listed next to the shell rather than in a branch open on the root stack.
  config.routes = {
      shell,
      Route("/info/stremio/:connection/:library/:type/:id",
            [host](const RouteMatch& m) {
              return std::make_unique<StremioItemPage>(StremioItemPage::inputFrom(m), itemServices(host));
            }),
      Route("/info/stremio/:connection/:type/:id/stream",
            [](const RouteMatch&) { return std::make_unique<EmptyPage>("StreamPage"); }),
      Route("/signin", [](const RouteMatch&) { return std::make_unique<SignInPage>(AppEngine::instance().pb); }),
      Route("/signup", [](const RouteMatch&) { return std::make_unique<SignUpPage>(AppEngine::instance().pb); }),
  };
  auto router = std::make_unique<Router>(std::move(config));
  // Stores a bare pointer with no ownership: the caller's unique_ptr alone keeps the router alive,
  // and routerOf() results must not be kept beyond it.
  router->rootNavigator().set_data(kRouterData, router.get());
  return router;
}

// Yields null both for a widget outside any navigator and for a root navigator that carries no
// router.
Router* routerOf(Gtk::Widget& widget) {
  Navigator* root = Navigator::rootOf(widget);
  if (!root) return nullptr;
  return static_cast<Router*>(root->get_data(kRouterData));
}

AnalyticsRouteObserver& AnalyticsRouteObserver::instance() {
  static AnalyticsRouteObserver observer;
  return observer;
}

std::optional<std::pair<std::string, std::string>> AnalyticsRouteObserver::pageViewFor(const RouteEvent& event) {
  // After a pop, what is shown is the page beneath.
  const RouteInfo* shown = &event.route;
  if (event.kind == RouteEvent::Kind::Pop) {
    // Popping with no page beneath leaves nothing on show, so no view is reported.
    if (!event.previous) return std::nullopt;
    shown = &*event.previous;
  }
  if (shown->name.empty() && shown->location.empty()) return std::nullopt;
  // A page at "/search" is reported by that location; one pushed directly with only a name uses
  // the name as both location and title.
  return std::make_pair(shown->location.empty() ? shown->name : shown->location, shown->name);
}

void AnalyticsRouteObserver::didChangeRoute(const RouteEvent& event) {
  if (auto view = pageViewFor(event)) MatomoTracker::instance().trackPageView(view->first, view->second);
}

}  // namespace korvel
