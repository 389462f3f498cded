#pragma once
// A page: one screen on a page stack. Route pages are built by the router from a RouteMatch;
// dialogs, sheets and sub-pages are pushed directly on the nearest Navigator.
#include <gtkmm.h>

#include <any>
#include <optional>

#include "platform/router/route_match.h"

namespace korvel {

class Navigator;

class Page : public Gtk::Box {
 public:
  Page();
  ~Page() override;

  // Asked on a back request that finds nothing left to pop while this page is shown at the root;
  // false keeps the program where it is.
  virtual bool mayLeave() { return true; }

  // The match this page was built from; null for pages pushed directly.
  const RouteMatch* routeMatch() const { return _match ? &*_match : nullptr; }

  // The stack holding this page (null while it is on none).
  Navigator* navigator() const { return _navigator; }

  // Takes this page (and anything above it) off its stack, handing `result` to its opener.
  // An empty std::any hands back nothing.
  void close(std::any result = {});

  // The page that holds `widget`, or null.
  static Page* of(Gtk::Widget& widget);

 private:
  friend class Navigator;
  friend class Router;
  std::optional<RouteMatch> _match;
  Navigator* _navigator = nullptr;
};

// A page around one widget (managed), for sub-pages that need no class of their own.
class WidgetPage : public Page {
 public:
  WidgetPage(Gtk::Widget* child, const std::string& name);
};

}  // namespace korvel
