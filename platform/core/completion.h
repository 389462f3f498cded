#pragma once
// A one-shot result on the main loop: completed (or failed) once, awaited by one coroutine. The
// first completion wins and later ones are ignored, so a result and a cancellation may race for
// it. Every method is for the main loop; other threads hand results over with post().
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/core/cancel_scope.h"
#include "platform/core/main_loop.h"
#include "platform/core/task.h"

namespace korvel {

template <typename T = void>
class Completion {
  using Slot = std::conditional_t<std::is_void_v<T>, char, std::optional<T>>;
  struct State {
    Slot value{};
    std::exception_ptr error;
    bool done = false;
    std::coroutine_handle<> waiter;
  };

 public:
  Completion() : _s(std::make_shared<State>()) {}

  bool done() const { return _s->done; }

  template <typename... U>
  bool complete(U&&... v) {
    if (_s->done) return false;
    if constexpr (!std::is_void_v<T>) _s->value.emplace(std::forward<U>(v)...);
    return finish();
  }
  bool fail(std::exception_ptr error) {
    if (_s->done) return false;
    _s->error = std::move(error);
    return finish();
  }

  // From any thread: completes on the main loop.
  template <typename... U>
  void post(U&&... v) const {
    if constexpr (std::is_void_v<T>) {
      postToMainLoop([c = *this]() mutable { c.complete(); });
    } else {
      postToMainLoop([c = *this, value = T(std::forward<U>(v)...)]() mutable { c.complete(std::move(value)); });
    }
  }
  void postFailure(std::exception_ptr error) const {
    postToMainLoop([c = *this, error]() mutable { c.fail(error); });
  }

  struct Awaiter {
    std::shared_ptr<State> s;
    bool await_ready() const noexcept { return s->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { s->waiter = h; }
    T await_resume() {
      if (s->error) std::rethrow_exception(s->error);
      if constexpr (!std::is_void_v<T>) return std::move(*s->value);
    }
  };
  Awaiter operator co_await() const noexcept { return Awaiter{_s}; }

 private:
  bool finish() {
    _s->done = true;
    if (auto w = std::exchange(_s->waiter, {})) w.resume();
    return true;
  }
  std::shared_ptr<State> _s;
};

// Awaits `c`; when `token` is cancelled first, fails it with OperationCancelled instead.
template <typename T>
Task<T> awaitCompletion(Completion<T> c, CancelScope::Token token = {}) {
  token.throwIfCancelled();
  CancelWatch watch = token.watch([c]() mutable { c.fail(std::make_exception_ptr(OperationCancelled())); });
  // A named awaiter: g++ 12 double-destroys co_await temporaries.
  auto awaiter = c.operator co_await();
  if constexpr (std::is_void_v<T>) co_await awaiter;
  else co_return co_await awaiter;
}

}  // namespace korvel
