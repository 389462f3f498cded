#pragma once
// Awaitables on the GLib main loop: sleep, a worker pool, whenAll, and a blocking runner for
// tests and start-up.
#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/core/cancel_scope.h"
#include "platform/core/completion.h"
#include "platform/core/main_loop.h"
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

// Like sleep(ms), but ends early with OperationCancelled once `token` is cancelled.
Task<void> sleep(unsigned ms, CancelScope::Token token);

namespace detail {
// Runs `job` on the shared bounded worker pool.
void submitToWorkerPool(std::function<void()> job);

template <typename R>
Task<R> startOnWorker(std::shared_ptr<std::function<R()>> fn, CancelScope::Token token) {
  token.throwIfCancelled();
  Completion<R> done;
  submitToWorkerPool([fn, token, done] {
    // A job whose scope was cancelled while it waited for a thread does not run.
    if (token.cancelled()) return done.postFailure(std::make_exception_ptr(OperationCancelled()));
    try {
      if constexpr (std::is_void_v<R>) {
        (*fn)();
        done.post();
      } else {
        done.post((*fn)());
      }
    } catch (...) {
      done.postFailure(std::current_exception());
    }
  });
  co_return co_await awaitCompletion(done, token);
}
}  // namespace detail

// Runs `fn` on a thread of a bounded pool once awaited; the result (or exception) comes back on
// the main loop. With a token: a job not yet started when it is cancelled is skipped, and the
// awaiter resumes with OperationCancelled at once (a job already running still runs to its end).
// Not a coroutine itself: g++ 12 destroys a lambda temporary handed to a coroutine parameter twice.
template <typename F>
auto runOnWorker(F&& fn, CancelScope::Token token = {}) -> Task<std::invoke_result_t<std::decay_t<F>>> {
  using R = std::invoke_result_t<std::decay_t<F>>;
  auto boxed = std::make_shared<std::function<R()>>(std::forward<F>(fn));
  return detail::startOnWorker<R>(std::move(boxed), std::move(token));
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

template <typename T>
Task<std::vector<T>> whenAll(std::vector<Task<T>> tasks) {
  std::vector<std::optional<T>> slots(tasks.size());
  if (tasks.empty()) co_return std::vector<T>{};
  struct Join {
    size_t remaining = 0;
    std::exception_ptr error;
    Completion<> allDone;
  };
  auto join = std::make_shared<Join>();
  join->remaining = tasks.size();
  auto one = [](Task<T> t, std::optional<T>* slot, std::shared_ptr<Join> j) -> Task<void> {
    try {
      slot->emplace(co_await std::move(t));
    } catch (...) {
      if (!j->error) j->error = std::current_exception();
    }
    if (--j->remaining == 0) j->allDone.complete();
  };
  for (size_t i = 0; i < tasks.size(); ++i) one(std::move(tasks[i]), &slots[i], join).detach();
  auto wait = join->allDone.operator co_await();  // named: g++ 12 double-destroys co_await temporaries
  co_await wait;
  if (join->error) std::rethrow_exception(join->error);
  std::vector<T> out;
  out.reserve(slots.size());
  for (auto& s : slots) out.push_back(std::move(*s));
  co_return out;
}

}  // namespace korvel
