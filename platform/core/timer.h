#pragma once
// One-shot timers, periodic timers and debouncers on the main loop. Each cancels on destruction.
#include <glib.h>

#include <functional>

#include "platform/core/cancel_scope.h"

namespace korvel {

class Timer {
 public:
  Timer() = default;
  // A timer of work owned by a scope: cancelling the scope stops it for good.
  explicit Timer(CancelScope::Token token) { bind(std::move(token)); }
  ~Timer() { cancel(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Calls `fn` once after `ms`; replaces any pending call.
  void start(unsigned ms, std::function<void()> fn) { arm(ms, std::move(fn), false); }
  // Calls `fn` every `ms` until cancelled.
  void startPeriodic(unsigned ms, std::function<void()> fn) { arm(ms, std::move(fn), true); }
  void cancel() {
    if (_id) g_source_remove(_id);
    _id = 0;
  }
  bool active() const { return _id != 0 && !_token.cancelled(); }
  void bind(CancelScope::Token token) {
    _token = std::move(token);
    _watch = _token.watch([this] { cancel(); });
  }

 private:
  void arm(unsigned ms, std::function<void()> fn, bool periodic) {
    cancel();
    if (_token.cancelled()) return;
    _fn = std::move(fn);
    _periodic = periodic;
    _id = g_timeout_add(ms, &Timer::fire, this);
  }
  static gboolean fire(gpointer p) {
    auto* self = static_cast<Timer*>(p);
    // Cancelled in this same loop iteration, before the scope's watch ran.
    if (self->_token.cancelled()) {
      self->_id = 0;
      return G_SOURCE_REMOVE;
    }
    bool again = self->_periodic;
    if (!again) self->_id = 0;
    auto fn = self->_fn;  // the callback may restart or destroy the timer
    fn();
    return again ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }
  guint _id = 0;
  CancelScope::Token _token;
  CancelWatch _watch;
  bool _periodic = false;
  std::function<void()> _fn;
};

// Runs the last call's action `ms` after the last call.
class Debouncer {
 public:
  explicit Debouncer(unsigned ms, CancelScope::Token token = {}) : _ms(ms), _timer(std::move(token)) {}
  void call(std::function<void()> fn) { _timer.start(_ms, std::move(fn)); }
  void cancel() { _timer.cancel(); }
  bool pending() const { return _timer.active(); }

 private:
  unsigned _ms;
  Timer _timer;
};

}  // namespace korvel
