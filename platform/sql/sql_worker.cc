#include "platform/sql/sql_worker.h"

#include <glib.h>

namespace korvel {

void SqlWorker::toMainLoop(std::function<void()> fn) {
  // g_main_context_invoke would run `fn` right here on the worker whenever the main thread
  // happens not to hold the context; an attached source is always dispatched by the loop.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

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
  _connection.reset();
}

}  // namespace korvel
