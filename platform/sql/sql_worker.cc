/*
 * Runs queued jobs in order on one thread. post appends under the mutex and wakes loop, which
 * calls each job with the lock released, so a job may itself post.
 */
#include "platform/sql/sql_worker.h"

#include <glib.h>

namespace korvel {

// _thread is declared last, so the mutex, queue and flag exist before loop starts using them.
SqlWorker::SqlWorker(Opener opener) : _opener(std::move(opener)), _thread([this] { loop(); }) {}

SqlWorker::~SqlWorker() {
  {
    std::lock_guard lock(_mutex);
    _stopping = true;
  }
  _wake.notify_one();
  _thread.join();
}

void SqlWorker::post(std::function<void(SqliteConnection*, std::exception_ptr)> job) {
  {
    std::lock_guard lock(_mutex);
    _jobs.push_back(std::move(job));
  }
  _wake.notify_one();
}

void SqlWorker::loop() {
  while (true) {
    std::function<void(SqliteConnection*, std::exception_ptr)> job;
    {
      std::unique_lock lock(_mutex);
      _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
      if (_jobs.empty()) break;  // stopping, and every issued job has run
      job = std::move(_jobs.front());
      _jobs.pop_front();
    }
    std::exception_ptr openError;
    if (!_connection) {
      try {
        _connection = _opener();
      } catch (...) {
        openError = std::current_exception();
      }
    }
    job(_connection.get(), openError);
  }
  // Closed here, on the thread that used the connection.
  _connection.reset();
}

}  // namespace korvel
