#pragma once
// A page stack. The bottom page is the overlay's main child; every page above it is a layer:
// full pages cover what is below (which is hidden, not destroyed, so it keeps its state), dialogs
// and bottom sheets sit on a scrim over the page beneath and make it insensitive. Popping a page
// hands its result to whoever pushed it.
#include <gtkmm.h>

#include <any>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/task.h"
#include "platform/router/page.h"
#include "platform/router/route_observer.h"

namespace korvel {

class Navigator;

// Names one page stack so code far away can reach it (the root stack's key, one per tab).
// Keys outlive the stacks that carry them.
class NavigatorKey {
 public:
  explicit NavigatorKey(std::string label) : _label(std::move(label)) {}
  NavigatorKey(const NavigatorKey&) = delete;
  NavigatorKey& operator=(const NavigatorKey&) = delete;
  const std::string& label() const { return _label; }
  // The stack that carries this key now, or null.
  Navigator* currentNavigator() const { return _navigator; }

 private:
  friend class Navigator;
  friend class ShellNavigation;
  std::string _label;
  Navigator* _navigator = nullptr;
};

enum class Presentation { Page, Dialog, BottomSheet };

struct PushOptions {
  Presentation presentation = Presentation::Page;
  bool animated = true;            // pages slide in, sheets rise
  bool barrierDismissible = true;  // dialogs and sheets: a click on the scrim closes with no result
  bool fullHeight = false;         // sheets: may grow to the whole height (otherwise 9/16 of it)
};

// Called once when the page leaves its stack; an empty std::any means no result.
using PopCallback = std::function<void(std::any result)>;

class Navigator : public Gtk::Overlay {
 public:
  explicit Navigator(NavigatorKey* key = nullptr);
  ~Navigator() override;

  NavigatorKey* key() const { return _key; }

  Page& push(std::unique_ptr<Page> page, PushOptions options = {}, PopCallback onPopped = {});

  // Pushes `page` and completes when it leaves the stack, with its result when that holds a T.
  template <typename T>
  Task<std::optional<T>> pushFor(std::unique_ptr<Page> page, PushOptions options = {});

  // False when only the bottom page is left.
  bool canPop() const { return _entries.size() > 1; }
  bool pop(std::any result = {});
  // Takes `page` and every page above it off the stack; `result` goes to `page`'s opener, the
  // others get nothing. The bottom page cannot be closed.
  bool close(Page& page, std::any result = {});

  size_t depth() const { return _entries.size(); }
  Page* top() const { return _entries.empty() ? nullptr : _entries.back().page.get(); }
  Page* at(size_t index) const { return index < _entries.size() ? _entries[index].page.get() : nullptr; }
  const PushOptions* optionsOf(const Page& page) const;
  // Whether the top page is a dialog or sheet that a click outside or Escape may dismiss.
  bool topIsDismissibleModal() const;

  // The nearest stack holding `widget`, or the outermost one.
  static Navigator* of(Gtk::Widget& widget);
  static Navigator* rootOf(Gtk::Widget& widget);

  // Every push and pop made through the public calls above.
  sigc::signal<void(const RouteEvent&)>& signalChanged() { return _changed; }

  static RouteInfo infoOf(const Page& page);

 private:
  friend class Router;
  friend class ShellNavigation;
  struct Entry {
    std::unique_ptr<Page> page;
    PushOptions options;
    PopCallback onPopped;
    std::unique_ptr<Gtk::Widget> layer;  // what holds a page above the bottom one
    Gtk::Revealer* revealer = nullptr;
    Gtk::ScrolledWindow* sheetScroller = nullptr;
    // What had the keyboard focus when the page came, to give it back when it goes.
    std::shared_ptr<GtkWidget> opener;
  };

  Page& pushEntry(std::unique_ptr<Page> page, PushOptions options, PopCallback onPopped, bool notify);
  void removeTop(std::any result, bool notify);
  // Removes every entry above `keep` (results: nothing); with keep == 0 empties the stack.
  void truncate(size_t keep, bool notify);
  void relayout();
  void bury(Entry entry);
  void emit(const RouteEvent& e) {
    if (!_quiet) _changed.emit(e);
  }

  struct PushAwaiter {
    Navigator* nav;
    std::unique_ptr<Page> page;
    PushOptions options;
    std::any result;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      nav->push(std::move(page), options, [this, h](std::any r) {
        result = std::move(r);
        h.resume();
      });
    }
    std::any await_resume() { return std::move(result); }
  };

  NavigatorKey* _key;
  std::vector<Entry> _entries;
  std::vector<Entry> _graveyard;
  guint _buryIdle = 0;
  int _quiet = 0;
  sigc::signal<void(const RouteEvent&)> _changed;
};

template <typename T>
Task<std::optional<T>> Navigator::pushFor(std::unique_ptr<Page> page, PushOptions options) {
  // A named awaiter: g++ 12 mishandles temporaries inside a co_await operand.
  PushAwaiter awaiter{this, std::move(page), options, {}};
  std::any result = co_await awaiter;
  if (auto* value = std::any_cast<T>(&result)) co_return std::move(*value);
  co_return std::nullopt;
}

}  // namespace korvel
