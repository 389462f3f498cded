/*
 * Defers width-dependent layout from the allocation signal to an idle callback. Each allocation
 * compares the window's width with the applied and the pending one; only a new width is queued,
 * replacing a callback still waiting. The destructor drops both connections, as their lambdas hold
 * `this`.
 */
#include "app/pages/window_width.h"

namespace korvel {

int windowWidthOf(Gtk::Widget& widget) {
  auto* top = widget.get_toplevel();
  // get_toplevel() answers the topmost ancestor even outside a window, hence the second test.
  if (top && top->get_is_toplevel()) return top->get_allocated_width();
  return widget.get_allocated_width();
}

WindowWidthWatch::WindowWidthWatch(Gtk::Widget& widget, std::function<void(int)> apply)
    : _widget(widget), _apply(std::move(apply)) {
  _allocate = _widget.signal_size_allocate().connect([this](Gtk::Allocation&) { onAllocate(); });
}

WindowWidthWatch::~WindowWidthWatch() {
  _allocate.disconnect();
  _idle.disconnect();
}

void WindowWidthWatch::onAllocate() {
  int width = windowWidthOf(_widget);
  if (width <= 1 || width == _applied || width == _pending) return;
  _pending = width;
  _idle.disconnect();
  _idle = Glib::signal_idle().connect(
      [this] {
        _applied = _pending;
        _pending = -1;
        _apply(_applied);
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

}  // namespace korvel
