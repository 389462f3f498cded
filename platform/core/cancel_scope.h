#pragma once
// The other half of Alive: whoever owns work (a screen's state, a service) holds a CancelScope, and
// everything it starts (requests, worker jobs, timers, sleeps) carries the scope's token.
// Cancelling the scope, or destroying it, aborts what is still out.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace korvel {

// Marks an exception as the end of cancelled work rather than a failure: a spawned task that
// ends with one is not reported.
class Cancellation {
 public:
  virtual ~Cancellation() = default;
};
bool isCancellation(const std::exception& e);

// What an awaited operation throws when its scope was cancelled before it could finish.
class OperationCancelled : public std::runtime_error, public Cancellation {
 public:
  OperationCancelled() : std::runtime_error("The operation was cancelled") {}
};

// Runs a function on the main loop once a cancellable fires. Unlike a cancellable's own signal,
// the function runs from the loop, never inside g_cancellable_cancel, so it may destroy anything,
// this watch included. Destroying the watch first means the function never runs.
class CancelWatch {
 public:
  CancelWatch() = default;
  CancelWatch(GCancellable* cancellable, std::function<void()> fn);
  ~CancelWatch() { reset(); }
  CancelWatch(CancelWatch&& o) noexcept : _source(std::exchange(o._source, nullptr)) {}
  CancelWatch& operator=(CancelWatch&& o) noexcept;
  CancelWatch(const CancelWatch&) = delete;
  CancelWatch& operator=(const CancelWatch&) = delete;
  void reset();

 private:
  GSource* _source = nullptr;
};

class CancelScope {
 public:
  // A shared handle that outlives the scope, for work that finishes after its owner is gone: it
  // reads as cancelled once the scope is cancelled or destroyed. An empty token never cancels.
  class Token {
   public:
    Token() = default;
    explicit Token(std::shared_ptr<GCancellable> c) : _c(std::move(c)) {}
    bool cancelled() const { return _c && g_cancellable_is_cancelled(_c.get()); }
    void throwIfCancelled() const {
      if (cancelled()) throw OperationCancelled();
    }
    GCancellable* cancellable() const { return _c.get(); }
    explicit operator bool() const { return _c != nullptr; }
    // `fn` on the main loop once cancelled; an empty token gives a watch that never fires.
    CancelWatch watch(std::function<void()> fn) const {
      return _c ? CancelWatch(_c.get(), std::move(fn)) : CancelWatch();
    }

   private:
    std::shared_ptr<GCancellable> _c;
  };

  CancelScope();
  // A scope that is also cancelled when `parent` is (a search inside a screen, one load of many).
  explicit CancelScope(const Token& parent);
  ~CancelScope();  // cancels
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

  void cancel();
  bool cancelled() const;
  // Borrowed; it lives as long as the scope or any holder of token().
  GCancellable* cancellable() const { return _cancellable.get(); }
  Token token() const { return Token(_cancellable); }

  // Runs `fn` once, inside the cancelling call, when the scope is cancelled (at once if it already
  // is). `fn` must not destroy anything that disconnects from this scope (GLib would deadlock);
  // use token().watch() for work that needs the main loop. Returns an id for disconnect().
  unsigned long onCancel(std::function<void()> fn);
  void disconnect(unsigned long id);

 private:
  std::shared_ptr<GCancellable> _cancellable;
  std::vector<unsigned long> _handlers;
  Token _parent;
  unsigned long _parentHandler = 0;
};

}  // namespace korvel
