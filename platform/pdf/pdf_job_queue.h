#pragma once
// One worker thread per open document, because poppler is not thread-safe per document. Jobs run
// by priority (lower first: visible pages before the rest), then in order of arrival; a job whose
// token is cancelled before it starts is skipped and its awaiter ends with OperationCancelled.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/core/async.h"
#include "platform/core/completion.h"
#include "platform/pdf/pdf_document.h"

namespace korvel {

class PdfJobQueue {
 public:
  explicit PdfJobQueue(std::shared_ptr<PdfDocument> document);
  ~PdfJobQueue();  // drops what is queued, waits for the running job, closes the document
  PdfJobQueue(const PdfJobQueue&) = delete;
  PdfJobQueue& operator=(const PdfJobQueue&) = delete;

  template <typename F>
  auto run(int priority, CancelScope::Token token, F fn) -> Task<std::invoke_result_t<F, PdfDocument&>> {
    using R = std::invoke_result_t<F, PdfDocument&>;
    Completion<R> done;
    enqueue(priority, token, [fn = std::move(fn), done, token](PdfDocument* doc) mutable {
      if (!doc || token.cancelled()) return done.postFailure(std::make_exception_ptr(OperationCancelled()));
      try {
        if constexpr (std::is_void_v<R>) {
          fn(*doc);
          done.post();
        } else {
          done.post(fn(*doc));
        }
      } catch (...) {
        done.postFailure(std::current_exception());
      }
    });
    return awaitCompletion(done, token);
  }

  size_t pending() const;

 private:
  void enqueue(int priority, CancelScope::Token token, std::function<void(PdfDocument*)> job);
  void loop();

  struct Job {
    CancelScope::Token token;
    std::function<void(PdfDocument*)> fn;
  };
  mutable std::mutex _mutex;
  std::condition_variable _wake;
  std::map<std::pair<int, uint64_t>, Job> _jobs;
  uint64_t _seq = 0;
  bool _stop = false;
  std::shared_ptr<PdfDocument> _document;
  std::thread _thread;
};

}  // namespace korvel
