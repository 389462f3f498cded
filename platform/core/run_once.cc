#include "platform/core/run_once.h"

#include <exception>

namespace korvel {

Task<void> RunOnce::run(std::function<Task<void>()> work) {
  if (_done) co_return;
  if (_running) {
    Completion<> wait;
    _waiters.push_back(wait);
    auto awaiter = wait.operator co_await();
    co_await awaiter;
    co_return;
  }
  _running = true;
  std::exception_ptr error;
  try {
    co_await work();
  } catch (...) {
    error = std::current_exception();
  }
  _running = false;
  // Done before the waiters resume: they go on at once and may ask.
  if (!error) _done = true;
  auto waiters = std::move(_waiters);
  for (auto& w : waiters) error ? w.fail(error) : w.complete();
  if (error) std::rethrow_exception(error);
}

}  // namespace korvel
