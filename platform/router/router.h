#pragma once
// The router: a table of locations, a redirect hook, one root page stack and at most one stateful
// shell whose branches (tabs) each keep their own page stack.
//
//   go(location)   replaces what is shown with the location's page
//   push(location) stacks the location's page on the stack it lives on
//
// Every location passes the redirect hook first; a chain of more redirects than the limit is
// refused. Observers hear every change on the stacks the router owns.
#include <gtkmm.h>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/core/task.h"
#include "platform/router/location.h"
#include "platform/router/navigator.h"
#include "platform/router/page.h"
#include "platform/router/route_match.h"
#include "platform/router/route_observer.h"
#include "platform/router/shell_navigation.h"

namespace korvel {

using PageBuilder = std::function<std::unique_ptr<Page>(const RouteMatch&)>;

struct Route {
  Route(std::string path, PageBuilder builder, bool noTransition = false)
      : path(std::move(path)), builder(std::move(builder)), noTransition(noTransition) {}
  std::string path;  // pattern, e.g. "/info/:type/:id"
  PageBuilder builder;
  bool noTransition;
};

struct ShellBranch {
  ShellBranch(NavigatorKey* navigatorKey, std::vector<Route> routes, std::string initialLocation = {})
      : navigatorKey(navigatorKey), routes(std::move(routes)), initialLocation(std::move(initialLocation)) {}
  NavigatorKey* navigatorKey;
  std::vector<Route> routes;
  std::string initialLocation;  // empty: the first route's path
};

using ShellBuilder = std::function<std::unique_ptr<Page>(ShellNavigation&)>;

// The frame builder gets the shell's navigation (a widget showing the current branch, the
// current index, switching) and must pack it into the frame it returns.
struct ShellRoute {
  ShellRoute(ShellBuilder builder, std::vector<ShellBranch> branches)
      : builder(std::move(builder)), branches(std::move(branches)) {}
  ShellBuilder builder;
  std::vector<ShellBranch> branches;
};

using RouteEntry = std::variant<Route, ShellRoute>;

// Given the location about to be shown (pattern empty when nothing matched yet); returns another
// location to go to instead, or nothing to show it.
using RedirectHook = std::function<std::optional<std::string>(const RouteMatch& state)>;

struct RouterConfig {
  NavigatorKey* rootNavigatorKey = nullptr;
  std::string initialLocation = "/";
  std::vector<RouteEntry> routes;  // matched in this order
  RedirectHook redirect;
  int redirectLimit = 5;
  std::vector<RouteObserver*> observers;  // not owned; must outlive the router
};

enum class BackResult { Popped, Blocked, Leave };

class Router {
 public:
  // Shows the initial location at once.
  explicit Router(RouterConfig config);
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // The root page stack, to be packed into the window.
  Navigator& rootNavigator() { return *_root; }
  Gtk::Widget& widget() { return *_root; }

  // Both return false (and change nothing) when the location matches no route or the redirects
  // do not settle; the reason is logged.
  bool go(const std::string& location, std::any extra = {});
  bool push(const std::string& location, std::any extra = {}, PopCallback onPopped = {});
  // Pushes and completes when that page leaves its stack, with its result when it holds a T.
  template <typename T>
  Task<std::optional<T>> pushFor(std::string location, std::any extra = {});

  // Switches the shell to branch `index`, restoring its stack; builds it on first use (or
  // resets it to its initial location when `initialLocation`). Runs the redirect hook.
  bool goBranch(int index, bool initialLocation = false);

  // A back request: pops the innermost shown stack; at the root of every shown stack asks the
  // shown pages whether the program may leave, and emits signalLeave when it may.
  BackResult back();
  sigc::signal<void()>& signalLeave() { return _leave; }

  // The location shown now (pages pushed directly do not change it).
  std::string location() const;
  // Every route's pattern in table order, the shell's branches included, and whether the route
  // is the first of a shell branch (the tab's root page, which is never popped).
  std::vector<std::pair<std::string, bool>> patterns() const;
  ShellNavigation* shell() const { return _shell; }
  // The stack that shows what the user sees now: the current branch's when the shell is on top.
  Navigator& currentNavigator() const;

 private:
  friend class ShellNavigation;
  struct Target {
    const Route* route = nullptr;
    int branch = -1;  // -1: the root stack
    RouteMatch match;
  };
  std::optional<Target> resolve(const std::string& location, std::any extra);
  std::optional<Target> matchOnly(const Location& loc) const;
  std::unique_ptr<Page> build(const Target& t);
  bool show(Target t, bool pushIt, PopCallback onPopped);
  bool ensureShell();
  void forgetShellIfGone();
  std::string branchInitialLocation(int index) const;
  std::optional<RouteInfo> shownInfo() const;
  void notify(const RouteEvent& e);
  void attachKeys();
  bool onKey(GdkEventKey* e);
  bool onButton(GdkEventButton* e);

  struct Quiet {
    Navigator& n;
    explicit Quiet(Navigator& nav) : n(nav) { ++n._quiet; }
    ~Quiet() { --n._quiet; }
  };

  struct Awaiter {
    Router* router;
    std::string location;
    std::any extra;
    std::any result;
    bool pushed = false;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h) {
      pushed = router->push(location, std::move(extra), [this, h](std::any r) {
        result = std::move(r);
        h.resume();
      });
      return pushed;  // nothing pushed: resume at once with no result
    }
    std::any await_resume() { return std::move(result); }
  };

  RouterConfig _config;
  const ShellRoute* _shellRoute = nullptr;
  std::unique_ptr<Navigator> _root;
  ShellNavigation* _shell = nullptr;
  Page* _shellPage = nullptr;  // the frame holding _shell, bottom of the root stack
  sigc::signal<void()> _leave;
  sigc::connection _keyConn, _buttonConn, _hierarchyConn;
};

template <typename T>
Task<std::optional<T>> Router::pushFor(std::string location, std::any extra) {
  // A named awaiter: g++ 12 mishandles temporaries inside a co_await operand.
  Awaiter awaiter{this, std::move(location), std::move(extra), {}, false};
  std::any result = co_await awaiter;
  if (auto* value = std::any_cast<T>(&result)) co_return std::move(*value);
  co_return std::nullopt;
}

}  // namespace korvel
