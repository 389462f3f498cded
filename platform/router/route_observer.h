#pragma once
// Told about every change of the shown route on the stacks a router owns (the analytics tracker
// implements it).
#include <optional>
#include <string>

namespace korvel {

struct RouteInfo {
  std::string name;      // the route pattern, or the widget name of a page pushed directly
  std::string location;  // empty for pages pushed directly
};

struct RouteEvent {
  enum class Kind { Push, Pop, Replace, SwitchBranch };
  Kind kind;
  RouteInfo route;                    // what is shown now (for Pop: the page that went away)
  std::optional<RouteInfo> previous;  // what was shown before (for Pop: what is shown now)
};

class RouteObserver {
 public:
  virtual ~RouteObserver() = default;
  virtual void didChangeRoute(const RouteEvent& event) = 0;
};

}  // namespace korvel
