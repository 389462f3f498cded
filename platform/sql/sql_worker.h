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

#include "platform/core/cancel_scope.h"
#include "platform/core/completion.h"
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
  // yet); the task yields its result, or re-throws its failure, on the main loop. A job whose
  // `token` is cancelled before the worker reaches it is skipped, and its awaiter resumes with
  // OperationCancelled at once.
  template <typename F>
  auto run(F fn, CancelScope::Token token = {}) -> Task<std::invoke_result_t<F&, SqliteConnection&>>;

 private:
  void post(std::function<void(SqliteConnection*, std::exception_ptr)> job);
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
auto SqlWorker::run(F fn, CancelScope::Token token) -> Task<std::invoke_result_t<F&, SqliteConnection&>> {
  using R = std::invoke_result_t<F&, SqliteConnection&>;
  Completion<R> done;
  post([fn = std::move(fn), done, token](SqliteConnection* connection, std::exception_ptr openError) mutable {
    if (token.cancelled()) return done.postFailure(std::make_exception_ptr(OperationCancelled()));
    if (openError) return done.postFailure(openError);
    try {
      if constexpr (std::is_void_v<R>) {
        fn(*connection);
        done.post();
      } else {
        done.post(fn(*connection));
      }
    } catch (...) {
      done.postFailure(std::current_exception());
    }
  });
  return awaitCompletion(std::move(done), std::move(token));
}

}  // namespace korvel
