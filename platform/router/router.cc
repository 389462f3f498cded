/*
 * Turns location strings into pages on stacks. go and push both resolve the location through the
 * route table and the redirect hook, then show puts the page on the root stack or on a shell
 * branch's stack and tells the observers. The branch stacks live inside a frame page at the bottom
 * of the root stack, so the pointers to the frame and its navigation widget must be dropped when
 * the root is emptied. Back requests act on whichever stack is shown now.
 */
#include "platform/router/router.h"

#include <stdexcept>

#include "platform/core/log.h"

namespace korvel {

Router::Router(RouterConfig config) : _config(std::move(config)) {
  for (const auto& entry : _config.routes) {
    if (auto* shell = std::get_if<ShellRoute>(&entry)) {
      if (_shellRoute) throw std::invalid_argument("router: only one shell route is supported");
      if (!shell->builder || shell->branches.empty())
        throw std::invalid_argument("router: a shell route needs a frame builder and branches");
      // This points into _config.routes, as Target::route does later, so the table must not change
      // once the router is built.
      _shellRoute = shell;
    }
  }
  _root = std::make_unique<Navigator>(_config.rootNavigatorKey);
  _root->set_hexpand(true);
  _root->set_vexpand(true);
  _root->signalChanged().connect([this](const RouteEvent& e) {
    // The shell frame is not a screen of its own: what it shows is the current branch's page.
    RouteEvent fixed = e;
    // After a push the page beneath sits at depth - 2, so with two pages that is index 0, which
    // may be the frame. After a pop the top is already the page now shown.
    size_t d = _root->depth();
    Page* below = e.kind == RouteEvent::Kind::Push ? (d >= 2 ? _root->at(d - 2) : nullptr) : _root->top();
    if (below && below == _shellPage && _shell)
      if (auto* b = _shell->branchNavigator(_shell->currentIndex()); b && b->top()) fixed.previous = Navigator::infoOf(*b->top());
    notify(fixed);
  });
  _hierarchyConn = _root->signal_hierarchy_changed().connect([this](Gtk::Widget*) { attachKeys(); });
  go(_config.initialLocation);
}

// Signals go first, since tearing down the root can change the hierarchy and call attachKeys. The
// shell's back pointer is cleared while that widget still exists; the root goes last because the
// frame lives on it.
Router::~Router() {
  _hierarchyConn.disconnect();
  _keyConn.disconnect();
  _buttonConn.disconnect();
  if (_shell) _shell->_router = nullptr;
  _shell = nullptr;
  _shellPage = nullptr;
  _root.reset();
}

// The first pattern that fits wins, in table order, so a specific route must stand before a
// broader one that also fits. A root route gets branch -1, a shell route its branch's index.
std::optional<Router::Target> Router::matchOnly(const Location& loc) const {
  auto make = [&](const Route& r, int branch, std::map<std::string, std::string> params) {
    Target t;
    t.route = &r;
    t.branch = branch;
    t.match = RouteMatch{loc.text, loc.path, r.path, std::move(params), loc.query, {}};
    return t;
  };
  for (const auto& entry : _config.routes) {
    if (auto* route = std::get_if<Route>(&entry)) {
      if (auto params = matchPattern(route->path, loc.path)) return make(*route, -1, std::move(*params));
    } else {
      const auto& shell = std::get<ShellRoute>(entry);
      for (size_t b = 0; b < shell.branches.size(); ++b)
        for (const auto& r : shell.branches[b].routes)
          if (auto params = matchPattern(r.path, loc.path)) return make(r, int(b), std::move(*params));
    }
  }
  return std::nullopt;
}

std::optional<Router::Target> Router::resolve(const std::string& location, std::any extra) {
  std::string current = location;
  int redirects = 0;
  for (;;) {
    Location loc = Location::parse(current);
    auto target = matchOnly(loc);
    RouteMatch state = target ? target->match : RouteMatch{loc.text, loc.path, "", {}, loc.query, {}};
    state.extra = extra;
    std::optional<std::string> next;
    if (_config.redirect) next = _config.redirect(state);
    if (!next || *next == current) {
      if (!target) {
        log("Router: no route matches \"" + current + "\"");
        return std::nullopt;
      }
      target->match.extra = std::move(extra);
      return target;
    }
    // With a limit of 5, five redirects are followed and the sixth gives up.
    if (++redirects > _config.redirectLimit) {
      log("Router: more than " + std::to_string(_config.redirectLimit) + " redirects starting at \"" +
          location + "\"; staying where we are");
      return std::nullopt;
    }
    current = *next;
    extra.reset();  // the extra value belonged to the location that was redirected away
  }
}

std::unique_ptr<Page> Router::build(const Target& t) {
  auto page = t.route->builder(t.match);
  if (!page) throw std::logic_error("router: the builder of \"" + t.route->path + "\" built no page");
  page->_match = t.match;
  return page;
}

std::string Router::branchInitialLocation(int index) const {
  const auto& b = _shellRoute->branches[index];
  return b.initialLocation.empty() ? b.routes.front().path : b.initialLocation;
}

bool Router::go(const std::string& location, std::any extra) {
  auto t = resolve(location, std::move(extra));
  return t && show(std::move(*t), false, {});
}

bool Router::push(const std::string& location, std::any extra, PopCallback onPopped) {
  auto t = resolve(location, std::move(extra));
  return t && show(std::move(*t), true, std::move(onPopped));
}

namespace {
// A go to the location already at the bottom keeps that page (and its state).
bool sameBottom(const Navigator& nav, const RouteMatch& m) {
  auto* bottom = nav.at(0);
  return bottom && bottom->routeMatch() && bottom->routeMatch()->location == m.location &&
         !m.extra.has_value();
}
}  // namespace

// Quiet holds back the stacks' own signals while pages are swapped, so observers hear of the
// change through the event sent at the end. The previous route is read first, since the swap
// changes what shownInfo returns.
bool Router::show(Target t, bool pushIt, PopCallback onPopped) {
  auto previous = shownInfo();
  PushOptions options;
  options.animated = !t.route->noTransition;
  Page* shown = nullptr;
  if (t.branch < 0) {
    Quiet quiet(*_root);
    if (pushIt) {
      shown = &_root->pushEntry(build(t), options, std::move(onPopped), false);
    } else if (sameBottom(*_root, t.match)) {
      _root->truncate(1, false);
      shown = _root->at(0);
    } else {
      // Building comes before emptying, so a builder that throws or returns null leaves the old
      // stack in place.
      auto page = build(t);
      _root->truncate(0, false);
      forgetShellIfGone();
      shown = &_root->pushEntry(std::move(page), options, {}, false);
    }
  } else {
    if (!_shell && pushIt) pushIt = false;  // nothing to stack on yet
    // This also drops whatever covers the frame on the root stack, so the branch page can be seen.
    if (!ensureShell()) return false;
    Navigator& branch = _shell->ensureBranch(t.branch);
    {
      Quiet quiet(branch);
      if (pushIt && branch.depth() > 0) {
        shown = &branch.pushEntry(build(t), options, std::move(onPopped), false);
      } else if (sameBottom(branch, t.match)) {
        branch.truncate(1, false);
        shown = branch.at(0);
      } else {
        auto page = build(t);
        branch.truncate(0, false);
        shown = &branch.pushEntry(std::move(page), options, std::move(onPopped), false);
      }
    }
    _shell->showBranch(t.branch);
  }
  notify(RouteEvent{pushIt ? RouteEvent::Kind::Push : RouteEvent::Kind::Replace, Navigator::infoOf(*shown),
                    previous});
  return true;
}

// Reuses the frame when it is already the bottom page, which keeps the branches and their stacks.
// Otherwise the new frame is built and checked before the root is emptied, so a refusal leaves the
// old pages standing.
bool Router::ensureShell() {
  Quiet quiet(*_root);
  if (_shell && _shellPage && _root->at(0) == _shellPage) {
    _root->truncate(1, false);
    return true;
  }
  std::vector<NavigatorKey*> keys;
  for (const auto& b : _shellRoute->branches) keys.push_back(b.navigatorKey);
  auto* nav = Gtk::manage(new ShellNavigation(this, keys));
  auto frame = _shellRoute->builder(*nav);
  if (!frame || !nav->get_parent()) {
    log("Router: the shell frame did not take its navigation widget");
    delete nav;
    return false;
  }
  nav->show();
  _root->truncate(0, false);
  forgetShellIfGone();
  _shellPage = &_root->pushEntry(std::move(frame), {}, {}, false);
  _shell = nav;
  return true;
}

// Neither pointer owns what it points to, so this must run after the root is emptied and before
// the next push, or they could outlive the frame.
void Router::forgetShellIfGone() {
  if (!_shellPage) return;
  for (size_t i = 0; i < _root->depth(); ++i)
    if (_root->at(i) == _shellPage) return;
  if (_shell) _shell->detach();
  _shell = nullptr;
  _shellPage = nullptr;
}

bool Router::goBranch(int index, bool initialLocation) {
  if (!_shell || index < 0 || size_t(index) >= _shell->branchCount()) return false;
  Navigator* branch = _shell->branchNavigator(index);
  if (initialLocation || !branch || branch->depth() == 0) return go(branchInitialLocation(index));
  // The topmost page with a match names the location to check again: with /a, /a/1 and a directly
  // pushed page on the branch, that is /a/1. The initial location serves only when no page has a
  // match.
  std::string where = branchInitialLocation(index);
  for (size_t i = branch->depth(); i-- > 0;)
    if (auto* m = branch->at(i)->routeMatch()) {
      where = m->location;
      break;
    }
  auto t = resolve(where, {});
  if (!t) return false;
  if (t->match.location != where) return show(std::move(*t), false, {});
  auto previous = shownInfo();
  {
    Quiet quiet(*_root);
    _root->truncate(1, false);
  }
  _shell->showBranch(index);
  notify(RouteEvent{RouteEvent::Kind::SwitchBranch, *shownInfo(), previous});
  return true;
}

// The branch counts only while the frame is on top; a page or dialog over it makes the root the
// current stack.
Navigator& Router::currentNavigator() const {
  if (_shell && _shellPage && _root->top() == _shellPage)
    if (auto* b = _shell->branchNavigator(_shell->currentIndex())) return *b;
  return *_root;
}

std::optional<RouteInfo> Router::shownInfo() const {
  Navigator& nav = currentNavigator();
  if (!nav.top()) return std::nullopt;
  return Navigator::infoOf(*nav.top());
}

std::vector<std::pair<std::string, bool>> Router::patterns() const {
  std::vector<std::pair<std::string, bool>> out;
  for (const auto& entry : _config.routes) {
    if (const auto* route = std::get_if<Route>(&entry)) {
      out.emplace_back(route->path, false);
      continue;
    }
    for (const auto& branch : std::get<ShellRoute>(entry).branches)
      for (size_t i = 0; i < branch.routes.size(); ++i) out.emplace_back(branch.routes[i].path, i == 0);
  }
  return out;
}

// Searching downwards skips pages pushed directly. At the frame the search moves to the current
// branch and ends there, giving an empty string when none of its pages has a match.
std::string Router::location() const {
  for (size_t i = _root->depth(); i-- > 0;) {
    Page* p = _root->at(i);
    if (p == _shellPage && _shell) {
      if (auto* b = _shell->branchNavigator(_shell->currentIndex()))
        for (size_t j = b->depth(); j-- > 0;)
          if (auto* m = b->at(j)->routeMatch()) return m->location;
      return "";
    }
    if (auto* m = p->routeMatch()) return m->location;
  }
  return "";
}

BackResult Router::back() {
  Navigator& nav = currentNavigator();
  if (nav.canPop()) {
    nav.pop();
    return BackResult::Popped;
  }
  // Inside a branch both the branch's page and the frame are asked, and either can refuse. When
  // the root is current this test is skipped, so its page is asked once.
  if (&nav != _root.get() && nav.top() && !nav.top()->mayLeave()) return BackResult::Blocked;
  if (_root->top() && !_root->top()->mayLeave()) return BackResult::Blocked;
  _leave.emit();
  return BackResult::Leave;
}

void Router::notify(const RouteEvent& e) {
  for (auto* o : _config.observers) o->didChangeRoute(e);
}

void Router::attachKeys() {
  // Old connections are dropped first, or moving the root within a window would handle each press
  // twice.
  _keyConn.disconnect();
  _buttonConn.disconnect();
  auto* window = dynamic_cast<Gtk::Window*>(_root->get_toplevel());
  if (!window || !window->get_is_toplevel()) return;
  window->add_events(Gdk::BUTTON_PRESS_MASK);
  // After the window's own handling, so a focused widget that uses the key keeps it.
  _keyConn = window->signal_key_press_event().connect(sigc::mem_fun(*this, &Router::onKey), true);
  _buttonConn = window->signal_button_press_event().connect(sigc::mem_fun(*this, &Router::onButton), true);
}

bool Router::onKey(GdkEventKey* e) {
  auto mods = e->state & gtk_accelerator_get_default_mod_mask();
  if (e->keyval == GDK_KEY_Escape && mods == 0) {
    // Escape closes what lies on top; it never asks to leave.
    Navigator& nav = currentNavigator();
    // A dialog that is not dismissible matches neither test, so Escape passes on unhandled, as it
    // does on a bottom page.
    bool closable = nav.topIsDismissibleModal() ||
                    (nav.canPop() && nav.optionsOf(*nav.top())->presentation == Presentation::Page);
    return closable && nav.pop();
  }
  if ((e->keyval == GDK_KEY_Left && mods == GDK_MOD1_MASK) || e->keyval == GDK_KEY_Back) {
    back();
    return true;
  }
  return false;
}

bool Router::onButton(GdkEventButton* e) {
  // A double click also sends a separate GDK_2BUTTON_PRESS event; the type test keeps that from
  // going back a third time.
  if (e->type == GDK_BUTTON_PRESS && e->button == 8) {
    back();
    return true;
  }
  return false;
}

}  // namespace korvel
