/*
 * Callers file jobs in a map ordered by priority and sequence number, and one thread takes the
 * first entry and runs it outside the lock. A job gets the document, or null when it was cancelled
 * or dropped. On stopping, that thread gives up its reference to the document.
 */
#include "platform/pdf/pdf_job_queue.h"

namespace korvel {

PdfJobQueue::PdfJobQueue(std::shared_ptr<PdfDocument> document)
    : _document(std::move(document)), _thread([this] { loop(); }) {}

PdfJobQueue::~PdfJobQueue() {
  std::map<std::pair<int, uint64_t>, Job> dropped;
  {
    std::lock_guard lock(_mutex);
    _stop = true;
    dropped.swap(_jobs);
  }
  _wake.notify_all();
  _thread.join();
  for (auto& [key, job] : dropped) job.fn(nullptr);
}

size_t PdfJobQueue::pending() const {
  std::lock_guard lock(_mutex);
  return _jobs.size();
}

void PdfJobQueue::enqueue(int priority, CancelScope::Token token, std::function<void(PdfDocument*)> job) {
  {
    std::lock_guard lock(_mutex);
    if (!_stop) {
      // The sequence number breaks ties: keys (0, 7) and (0, 9) run in that order, both before
      // (10, 3).
      _jobs.emplace(std::make_pair(priority, _seq++), Job{std::move(token), std::move(job)});
      _wake.notify_one();
      return;
    }
  }
  job(nullptr);
}

void PdfJobQueue::loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(_mutex);
      _wake.wait(lock, [this] { return _stop || !_jobs.empty(); });
      if (_stop) break;
      auto it = _jobs.begin();
      job = std::move(it->second);
      _jobs.erase(it);
    }
    job.fn(job.token.cancelled() ? nullptr : _document.get());
  }
  _document.reset();
}

}  // namespace korvel
