#pragma once
// One background thread that owns one SQLite connection and runs statements one after another in
// the order they were issued. The connection opens lazily, on the first job; results come back to
// the main loop as tasks.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

#include "platform/core/task.h"
#include "platform/sql/sqlite.h"

namespace korvel {

class SqlWorker {
 public:
  // Called on the worker thread before the first job; it opens the connection and prepares the
  // schema. When it throws, that job fails and the next job tries again.
  using Opener = std::function<std::unique_ptr<SqliteConnection>()>;

  explicit SqlWorker(Opener opener);
  // Runs every job already issued, closes the connection and ends the thread.
  ~SqlWorker();
  SqlWorker(const SqlWorker&) = delete;
  SqlWorker& operator=(const SqlWorker&) = delete;

  // Queues `fn(connection)` now (issue order is call order, whether or not the task is awaited
  // yet); the task yields its result, or re-throws its failure, on the main loop.
  template <typename F>
  auto run(F fn) -> Task<std::invoke_result_t<F&, SqliteConnection&>>;

 private:
  template <typename R>
  struct Result {
    std::conditional_t<std::is_void_v<R>, char, std::optional<R>> value;
    std::exception_ptr error;
    bool done = false;                 // touched only on the main loop
    std::coroutine_handle<> waiter;    // likewise
  };

  template <typename R>
  struct ResultAwaiter {
    std::shared_ptr<Result<R>> r;
    bool await_ready() const noexcept { return r->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { r->waiter = h; }
    R await_resume() {
      if (r->error) std::rethrow_exception(r->error);
      if constexpr (!std::is_void_v<R>) return std::move(*r->value);
    }
  };

  // The awaiter is a named local: g++ 12 may destroy a temporary inside a co_await expression
  // twice, which here would drop the shared result one time too many.
  template <typename R>
  static Task<R> awaitResult(std::shared_ptr<Result<R>> r) {
    ResultAwaiter<R> awaiter{std::move(r)};
    if constexpr (std::is_void_v<R>) co_await awaiter;
    else co_return co_await awaiter;
  }

  void post(std::function<void(SqliteConnection*, std::exception_ptr)> job);
  // Always dispatched by the default main context's own loop, never run on the calling thread.
  static void toMainLoop(std::function<void()> fn);
  void loop();

  Opener _opener;
  std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<std::function<void(SqliteConnection*, std::exception_ptr)>> _jobs;
  bool _stopping = false;
  std::unique_ptr<SqliteConnection> _connection;  // owned by the worker thread
  std::thread _thread;
};

template <typename F>
auto SqlWorker::run(F fn) -> Task<std::invoke_result_t<F&, SqliteConnection&>> {
  using R = std::invoke_result_t<F&, SqliteConnection&>;
  auto result = std::make_shared<Result<R>>();
  post([fn = std::move(fn), result](SqliteConnection* connection, std::exception_ptr openError) mutable {
    if (openError) {
      result->error = openError;
    } else {
      try {
        if constexpr (std::is_void_v<R>) fn(*connection);
        else result->value.emplace(fn(*connection));
      } catch (...) {
        result->error = std::current_exception();
      }
    }
    toMainLoop([result] {
      result->done = true;
      if (result->waiter) std::exchange(result->waiter, {}).resume();
    });
  });
  return awaitResult<R>(std::move(result));
}

}  // namespace korvel
