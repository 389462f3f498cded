#pragma once
// Runs queued asynchronous jobs one after another, in the order they were queued.
#include <deque>
#include <functional>
#include <memory>

#include "platform/core/completion.h"
#include "platform/core/task.h"

namespace korvel {

class SerialQueue {
 public:
  using Job = std::function<Task<void>()>;
  SerialQueue() : _state(std::make_shared<State>()) {}

  // Queues `job` now; the returned task ends when that job has run (its failure re-throws there).
  Task<void> enqueue(Job job);
  // Ends when every job queued so far has run.
  Task<void> drain() { return enqueue([]() -> Task<void> { co_return; }); }
  bool idle() const { return !_state->running && _state->jobs.empty(); }

 private:
  struct Entry {
    Job job;
    Completion<> done;
  };
  struct State {
    std::deque<Entry> jobs;
    bool running = false;
  };
  static Task<void> pump(std::shared_ptr<State> state);
  std::shared_ptr<State> _state;
};

}  // namespace korvel
