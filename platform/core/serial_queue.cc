#include "platform/core/serial_queue.h"

namespace korvel {

// Not a coroutine: the job is queued at the call, whether or not the caller awaits the result.
Task<void> SerialQueue::enqueue(Job job) {
  Completion<> completion;
  _state->jobs.push_back(Entry{std::move(job), completion});
  if (!_state->running) {
    _state->running = true;
    pump(_state).detach();
  }
  return awaitCompletion(completion);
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
    if (error) entry.done.fail(error);
    else entry.done.complete();
  }
  state->running = false;
}

}  // namespace korvel
