#pragma once
// Awaitables on the GLib main loop: sleep, worker threads, whenAll, and a blocking runner for
// tests and start-up.
#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/core/task.h"

namespace korvel {

// Resumes on the main loop after `ms` milliseconds.
struct SleepAwaiter {
  unsigned ms;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) const {
    g_timeout_add_full(G_PRIORITY_DEFAULT, ms, &SleepAwaiter::fire, h.address(), nullptr);
  }
  void await_resume() const noexcept {}
  static gboolean fire(gpointer p) {
    std::coroutine_handle<>::from_address(p).resume();
    return G_SOURCE_REMOVE;
  }
};
inline SleepAwaiter sleep(unsigned ms) { return SleepAwaiter{ms}; }

// Posts `fn` to run on the main loop (the default main context) soon.
void postToMainLoop(std::function<void()> fn);

namespace detail {
template <typename R>
struct WorkerState {
  std::function<R()> fn;
  std::coroutine_handle<> waiter;
  std::exception_ptr error;
  std::conditional_t<std::is_void_v<R>, char, std::optional<R>> value;
};

template <typename R>
struct WorkerAwaiter {
  std::shared_ptr<WorkerState<R>> s;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    s->waiter = h;
    std::thread([s = s] {
      try {
        if constexpr (std::is_void_v<R>) s->fn();
        else s->value.emplace(s->fn());
      } catch (...) {
        s->error = std::current_exception();
      }
      postToMainLoop([s] { s->waiter.resume(); });
    }).detach();
  }
  R await_resume() {
    if (s->error) std::rethrow_exception(s->error);
    if constexpr (!std::is_void_v<R>) return std::move(*s->value);
  }
};

template <typename R>
Task<R> awaitWorker(std::shared_ptr<WorkerState<R>> state) {
  WorkerAwaiter<R> awaiter{std::move(state)};
  co_return co_await awaiter;
}
}  // namespace detail

// Runs `fn` on a new worker thread; the result (or exception) comes back on the main loop.
// Not a coroutine itself: g++ 12 destroys a lambda temporary handed to a coroutine parameter twice.
template <typename F>
auto runOnWorker(F&& fn) -> Task<std::invoke_result_t<std::decay_t<F>>> {
  using R = std::invoke_result_t<std::decay_t<F>>;
  auto state = std::make_shared<detail::WorkerState<R>>();
  state->fn = std::function<R()>(std::forward<F>(fn));
  return detail::awaitWorker<R>(std::move(state));
}

// Awaits every task, all started at once; results in the order given. The first failure
// re-throws after all have ended.
template <typename T>
Task<std::vector<T>> whenAll(std::vector<Task<T>> tasks);
Task<void> whenAll(std::vector<Task<void>> tasks);

// Iterates the default main context until `task` ends; returns its value. For start-up and tests.
template <typename T>
T blockOn(Task<T> task) {
  bool done = false;
  std::exception_ptr error;
  std::optional<std::conditional_t<std::is_void_v<T>, char, T>> value;
  auto runner = [&](Task<T> t) -> Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(t);
        value.emplace('x');
      } else {
        value.emplace(co_await std::move(t));
      }
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
  };
  runner(std::move(task)).detach();
  while (!done) g_main_context_iteration(nullptr, TRUE);
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

// Iterates the main context until `cond` holds or `timeoutMs` passes; returns whether it held.
bool pumpUntil(const std::function<bool()>& cond, unsigned timeoutMs = 5000);

namespace detail {
struct JoinState {
  size_t remaining = 0;
  std::coroutine_handle<> waiter;
  std::exception_ptr error;
};
}  // namespace detail

template <typename T>
Task<std::vector<T>> whenAll(std::vector<Task<T>> tasks) {
  std::vector<std::optional<T>> slots(tasks.size());
  auto state = std::make_shared<detail::JoinState>();
  state->remaining = tasks.size();
  if (tasks.empty()) co_return std::vector<T>{};
  auto one = [](Task<T> t, std::optional<T>* slot, std::shared_ptr<detail::JoinState> st) -> Task<void> {
    try {
      slot->emplace(co_await std::move(t));
    } catch (...) {
      if (!st->error) st->error = std::current_exception();
    }
    if (--st->remaining == 0 && st->waiter) st->waiter.resume();
  };
  struct Wait {
    std::shared_ptr<detail::JoinState> st;
    std::vector<Task<void>>* starters;
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h) {
      // Single-threaded: tasks that end synchronously see no waiter yet.
      for (auto& s : *starters) std::move(s).detach();
      if (st->remaining == 0) return false;
      st->waiter = h;
      return true;
    }
    void await_resume() const noexcept {}
  };
  std::vector<Task<void>> starters;
  for (size_t i = 0; i < tasks.size(); ++i) starters.push_back(one(std::move(tasks[i]), &slots[i], state));
  Wait wait{state, &starters};  // named: g++ 12 double-destroys co_await temporaries
  co_await wait;
  if (state->error) std::rethrow_exception(state->error);
  std::vector<T> out;
  out.reserve(slots.size());
  for (auto& s : slots) out.push_back(std::move(*s));
  co_return out;
}

}  // namespace korvel
