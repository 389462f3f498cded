#pragma once
// Layout that depends on the window's width: `apply` runs with the width of the window holding
// `widget` after each allocation in which that width changed, just after the allocation (sizes
// changed during one would be lost).
#include <gtkmm.h>

#include <functional>

namespace korvel {

class WindowWidthWatch {
 public:
  WindowWidthWatch(Gtk::Widget& widget, std::function<void(int width)> apply);
  ~WindowWidthWatch();
  WindowWidthWatch(const WindowWidthWatch&) = delete;
  WindowWidthWatch& operator=(const WindowWidthWatch&) = delete;

  // The width last applied; -1 before the first allocation.
  int width() const { return _applied; }

 private:
  void onAllocate();

  Gtk::Widget& _widget;
  std::function<void(int)> _apply;
  sigc::connection _allocate, _idle;
  int _applied = -1;
  int _pending = -1;
};

// The logical width of the window holding `widget` (its own width when it is in no window).
int windowWidthOf(Gtk::Widget& widget);

}  // namespace korvel
