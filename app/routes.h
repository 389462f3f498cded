#pragma once
// Korvel's route table: the home shell with its four tabs, the pages on the root stack above it,
// and the guard that keeps signed-out users on sign-in and sign-up.
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/embed/app_host.h"
#include "platform/router/router.h"

namespace korvel {

// The root page stack, above the shell (an opened file's viewer goes here).
extern NavigatorKey rootNavigatorKey;
// The page stacks of the tabs, in the order of NavigationItems::items.
NavigatorKey& tabNavigatorKey(int index);

struct RouteOptions {
  // How long after a back request on the shell a second one leaves.
  unsigned leaveWindowMs = 2000;
  // Serves the channels pages use (the URL launcher); null: links open nowhere.
  embed::AppHost* host = nullptr;
  // The longest sign-out waits for progress to reach the server.
  unsigned signOutPushLimitMs = 3000;
};

std::unique_ptr<Router> createRouter(RouteOptions options = {});

// The guard: signed out, everything but "/signin" and "/signup" goes to "/signin"; signed in,
// those two go to "/". Compares the path alone.
std::optional<std::string> routeGuard(const RouteMatch& state);

// The router whose pages hold `widget`, or null.
Router* routerOf(Gtk::Widget& widget);

// Hands every route change to the analytics tracker as a page view.
class AnalyticsRouteObserver : public RouteObserver {
 public:
  static AnalyticsRouteObserver& instance();
  void didChangeRoute(const RouteEvent& event) override;
  // The page view for what is shown after `event`: the location (the route's name for pages
  // pushed directly) and the route's name as its title. Nothing for an event that shows nothing new.
  static std::optional<std::pair<std::string, std::string>> pageViewFor(const RouteEvent& event);
};

}  // namespace korvel
