#include "platform/core/serial_queue.h"

namespace korvel {

namespace {
// Completion of one queued job, awaited by whoever queued it.
struct Completion {
  bool done = false;
  std::exception_ptr error;
  std::coroutine_handle<> waiter;
};
struct CompletionAwaiter {
  std::shared_ptr<Completion> c;
  bool await_ready() const noexcept { return c->done; }
  void await_suspend(std::coroutine_handle<> h) { c->waiter = h; }
  void await_resume() const {
    if (c->error) std::rethrow_exception(c->error);
  }
};
}  // namespace

static Task<void> waitFor(std::shared_ptr<Completion> c) {
  CompletionAwaiter awaiter{std::move(c)};
  co_await awaiter;
}

// Not a coroutine: the job is queued at the call, whether or not the caller awaits the result.
Task<void> SerialQueue::enqueue(Job job) {
  auto completion = std::make_shared<Completion>();
  _state->jobs.push_back(Entry{std::move(job), [completion](std::exception_ptr e) {
                                 completion->done = true;
                                 completion->error = e;
                                 if (auto w = std::exchange(completion->waiter, {})) w.resume();
                               }});
  if (!_state->running) {
    _state->running = true;
    pump(_state).detach();
  }
  return waitFor(completion);
}

Task<void> SerialQueue::pump(std::shared_ptr<State> state) {
  while (!state->jobs.empty()) {
    Entry entry = std::move(state->jobs.front());
    state->jobs.pop_front();
    std::exception_ptr error;
    try {
      co_await entry.job();
    } catch (...) {
      error = std::current_exception();
    }
    entry.done(error);
  }
  state->running = false;
}

}  // namespace korvel
