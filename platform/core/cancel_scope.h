#pragma once
// The other half of Alive: whoever owns work (a screen's state, a service) holds a CancelScope, and
// everything it starts (requests, worker jobs, timers) is tied to it. Cancelling, or destroying the
// scope, aborts what is still out.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <vector>

namespace korvel {

class CancelScope {
 public:
  CancelScope();
  ~CancelScope();  // cancels
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

  void cancel();
  bool cancelled() const;
  // The GCancellable that requests and jobs of this scope carry; borrowed, it lives as long as the
  // scope or any holder of token().
  GCancellable* cancellable() const { return _cancellable.get(); }

  // A shared handle that outlives the scope, for work that finishes after its owner is gone: it
  // reads as cancelled once the scope is cancelled or destroyed.
  class Token {
   public:
    Token() = default;
    explicit Token(std::shared_ptr<GCancellable> c) : _c(std::move(c)) {}
    bool cancelled() const { return _c && g_cancellable_is_cancelled(_c.get()); }
    GCancellable* cancellable() const { return _c.get(); }
    explicit operator bool() const { return _c != nullptr; }

   private:
    std::shared_ptr<GCancellable> _c;
  };
  Token token() const { return Token(_cancellable); }

  // Runs `fn` once, in the cancelling thread, when the scope is cancelled (at once if it already is).
  // Returns an id for disconnect().
  unsigned long onCancel(std::function<void()> fn);
  void disconnect(unsigned long id);

 private:
  std::shared_ptr<GCancellable> _cancellable;
  std::vector<unsigned long> _handlers;
};

}  // namespace korvel
