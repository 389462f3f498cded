#pragma once
// A few worker threads for image work (reading the disk cache, decoding): a screen of posters must
// not start a thread per picture. Results come back on the main loop.
#include <glib.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "platform/core/async.h"
#include "platform/core/task.h"

namespace korvel {

class DecodePool {
 public:
  explicit DecodePool(int threads);
  ~DecodePool();  // waits for the jobs already queued
  DecodePool(const DecodePool&) = delete;
  DecodePool& operator=(const DecodePool&) = delete;

  // Runs `fn` on a worker; its value (or exception) comes back on the main loop.
  template <typename F>
  auto run(F&& fn) -> Task<std::invoke_result_t<std::decay_t<F>>> {
    using R = std::invoke_result_t<std::decay_t<F>>;
    auto job = std::make_shared<Job<R>>();
    job->fn = std::function<R()>(std::forward<F>(fn));
    return awaitJob<R>(this, std::move(job));
  }
  // Runs `work` on a worker with nobody waiting for it.
  void post(std::function<void()> work) { push(std::move(work)); }

 private:
  template <typename R>
  struct Job {
    std::function<R()> fn;
    std::coroutine_handle<> waiter;
    std::exception_ptr error;
    std::conditional_t<std::is_void_v<R>, char, std::optional<R>> value;
  };
  template <typename R>
  struct Awaiter {
    DecodePool* pool;
    std::shared_ptr<Job<R>> job;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      job->waiter = h;
      pool->push([job = job] {
        try {
          if constexpr (std::is_void_v<R>) job->fn();
          else job->value.emplace(job->fn());
        } catch (...) {
          job->error = std::current_exception();
        }
        postToMainLoop([job] { job->waiter.resume(); });
      });
    }
    R await_resume() {
      if (job->error) std::rethrow_exception(job->error);
      if constexpr (!std::is_void_v<R>) return std::move(*job->value);
    }
  };
  template <typename R>
  static Task<R> awaitJob(DecodePool* pool, std::shared_ptr<Job<R>> job) {
    Awaiter<R> awaiter{pool, std::move(job)};
    co_return co_await awaiter;
  }

  void push(std::function<void()> work);
  GThreadPool* _pool;
};

}  // namespace korvel
