#pragma once
// Coroutines on the GLib main loop. A Task is lazy: it starts when awaited or spawned.
// Exceptions thrown inside re-throw at the co_await.
//
// The rules every coroutine here follows:
// 1. clang++ 14 or newer only: g++ 12 destroys temporaries in a co_await operand twice (configure
//    refuses it).
// 2. Parameters by value. The frame keeps copies of value parameters only; a reference or a
//    string_view parameter dangles once the caller's temporary is gone, and a lazy task runs later.
// 3. A coroutine lambda's captures live in the lambda object, not in the frame: capture nothing
//    unless that object outlives every task it returns (a handler kept as long as its owner);
//    otherwise pass what the body needs as parameters.
// 4. A member coroutine holds a raw `this`. A screen's state checks its Alive::Watch after every
//    co_await before it touches a member; a long-lived service's tasks hold it by shared_ptr or
//    weak_ptr.
// 5. Work belongs to an owner's CancelScope; a cancelled request ends its co_await with an
//    exception, which the owner drops when its watch says it is gone.
// 6. Everything resumes on the main loop. A runOnWorker function runs on a worker thread: no GTK,
//    nothing shared by reference; its result is delivered back on the main loop.
// 7. A Task that is neither awaited nor spawned never runs. spawn() logs a failure that escapes.
// 8. No lock is held across a co_await, and the main loop never blocks on a task (blockOn is for
//    tests and tools).
#include <coroutine>
#include <exception>
#include <optional>
#include <utility>
#include <variant>

namespace korvel {

template <typename T>
class Task;

namespace detail {

struct FinalAwaiter {
  bool await_ready() const noexcept { return false; }
  template <typename P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
    auto cont = h.promise().continuation;
    if (cont) return cont;
    if (h.promise().detached) h.destroy();
    return std::noop_coroutine();
  }
  void await_resume() noexcept {}
};

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  bool detached = false;
  std::suspend_always initial_suspend() noexcept { return {}; }
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  template <typename U>
  void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void take() {
    if (error) std::rethrow_exception(error);
  }
};

// Hook called from a detached task that finished with an exception.
void reportDetachedFailure(std::exception_ptr error) noexcept;

}  // namespace detail

template <typename T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : _h(h) {}
  Task(Task&& o) noexcept : _h(std::exchange(o._h, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      reset();
      _h = std::exchange(o._h, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  bool valid() const { return bool(_h); }

  auto operator co_await() && noexcept {
    struct Awaiter {
      Handle h;
      bool await_ready() const noexcept { return !h || h.done(); }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        h.promise().continuation = awaiting;
        return h;
      }
      T await_resume() { return h.promise().take(); }
    };
    return Awaiter{_h};
  }

  // Starts the task without awaiting it; the frame frees itself when it ends.
  void detach() && {
    if (!_h) return;
    auto h = std::exchange(_h, {});
    h.promise().detached = true;
    h.resume();
  }

 private:
  void reset() {
    if (_h) {
      _h.destroy();
      _h = {};
    }
  }
  Handle _h;
};

namespace detail {
template <typename T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>{std::coroutine_handle<Promise<T>>::from_promise(*this)};
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>{std::coroutine_handle<Promise<void>>::from_promise(*this)};
}
}  // namespace detail

// Starts a task without awaiting it. A failure that escapes it is logged, never lost.
template <typename T>
void spawn(Task<T> task) {
  auto wrapper = [](Task<T> t) -> Task<void> {
    try {
      co_await std::move(t);
    } catch (...) {
      detail::reportDetachedFailure(std::current_exception());
    }
  };
  wrapper(std::move(task)).detach();
}

}  // namespace korvel
