#include "platform/downloads/file_transfer.h"

#include <fcntl.h>
#include <pthread.h>
#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/core/completion.h"
#include "platform/core/main_loop.h"
#include "platform/core/timer.h"
#include "platform/http/url_redaction.h"

namespace korvel {

namespace {

enum Decision { pending = 0, take = 1, refuse = 2 };

// What the transfer's thread and the main loop share. Fields the thread fills are complete before
// it posts to the main loop (the post orders them); the counters are read while it runs.
struct Shared {
  std::string method, url, path;
  Headers headers;
  int64_t resumeFrom = 0;
  size_t bufferBytes = 0;
  GCancellable* cancellable = g_cancellable_new();

  std::atomic<int64_t> written{0};
  std::atomic<int64_t> lastActivityUs{0};
  std::atomic<bool> requestWritten{false};
  std::atomic<int> decision{pending};

  DownloadStart start;
  FileTransferResult result;
  std::string error;
  bool cancelledError = false;

  // Main loop only.
  FileTransferTarget* target = nullptr;  // null once the awaiting frame is gone
  bool accepted = false;
  bool timedOut = false;

  ~Shared() { g_object_unref(cancellable); }

  void decide(int d) {
    int expected = pending;
    if (decision.compare_exchange_strong(expected, d)) decision.notify_one();
  }
};

Headers headersOf(SoupMessageHeaders* h) {
  Headers out;
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, h);
  const char *name, *value;
  while (soup_message_headers_iter_next(&it, &name, &value)) out.emplace_back(name, value);
  return out;
}

void touch(Shared& sh) { sh.lastActivityUs.store(g_get_monotonic_time(), std::memory_order_relaxed); }

void onWroteHeaders(SoupMessage*, gpointer p) {
  auto* sh = static_cast<Shared*>(p);
  touch(*sh);
  sh->requestWritten.store(true, std::memory_order_relaxed);
}
void onGotHeaders(SoupMessage*, gpointer p) { touch(*static_cast<Shared*>(p)); }

bool writeAll(int fd, const char* data, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= size_t(w);
  }
  return true;
}

std::string fileFailure(const std::string& path, int error) {
  return "Cannot write " + path + ": " + std::strerror(error);
}

void fail(Shared& sh, GError* err) {
  sh.cancelledError = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  sh.error = err ? err->message : "unknown error";
  g_clear_error(&err);
}

// Reading and writing overlap: the socket is read on the transfer's thread while a second thread
// writes what arrived, through a few buffers handed round in turn. A failed write stops nothing
// here; the reader sees failed() and ends.
class WriteBehind {
 public:
  WriteBehind(Shared& sh, int fd) : _sh(sh), _fd(fd) {
    for (auto& slot : _slots) slot.reset(new char[sh.bufferBytes]);
    _writer = std::thread([this] {
      pthread_setname_np(pthread_self(), "download-write");
      drain();
    });
  }
  ~WriteBehind() { finish(); }

  // A buffer to read into; waits while every one is still being written.
  char* next() {
    uint32_t p = _produced.load(std::memory_order_relaxed);
    for (uint32_t c; p - (c = _consumed.load(std::memory_order_acquire)) >= kSlots;)
      _consumed.wait(c, std::memory_order_acquire);
    return _slots[p % kSlots].get();
  }
  // Hands the buffer from next() over with its first `n` bytes; 0 ends the writes.
  void commit(size_t n) {
    uint32_t p = _produced.load(std::memory_order_relaxed);
    _sizes[p % kSlots] = n;
    _produced.store(p + 1, std::memory_order_release);
    _produced.notify_one();
  }
  // Waits until everything handed over is written.
  void finish() {
    if (!_writer.joinable()) return;
    commit(0);
    _writer.join();
  }
  bool failed() const { return _failed.load(std::memory_order_acquire); }
  int error() const { return _errno; }

 private:
  static constexpr uint32_t kSlots = 16;  // 1 MiB in flight smooths over a slow write or a late wakeup

  void drain() {
    for (uint32_t c = 0;; ++c) {
      for (uint32_t p; (p = _produced.load(std::memory_order_acquire)) == c;) _produced.wait(p, std::memory_order_acquire);
      size_t n = _sizes[c % kSlots];
      if (n == 0) return;
      if (!failed()) {
        if (writeAll(_fd, _slots[c % kSlots].get(), n)) {
          _sh.written.fetch_add(int64_t(n), std::memory_order_relaxed);
          touch(_sh);  // a slow disk is not a silent server
        } else {
          _errno = errno;
          _failed.store(true, std::memory_order_release);
        }
      }
      _consumed.store(c + 1, std::memory_order_release);
      _consumed.notify_one();
    }
  }

  Shared& _sh;
  int _fd;
  std::unique_ptr<char[]> _slots[kSlots];
  size_t _sizes[kSlots] = {};
  std::atomic<uint32_t> _produced{0}, _consumed{0};
  std::atomic<bool> _failed{false};
  int _errno = 0;
  std::thread _writer;
};

// The body into the file, from the answer's offset on.
void writeBody(Shared& sh, GInputStream* in) {
  int64_t offset = sh.start.offset;
  // Starting over takes a new file instead of truncating the old one: ext4 flushes a file that was
  // truncated to nothing when it is closed, which would write the whole download out at once.
  if (offset == 0) g_unlink(sh.path.c_str());
  int fd = g_open(sh.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    sh.result.fileError = fileFailure(sh.path, errno);
    return;
  }
  struct stat st {};
  std::string problem;
  if (::fstat(fd, &st) != 0) problem = std::strerror(errno);
  else if (st.st_size < offset) problem = "it is shorter than the bytes held";
  else if (st.st_size > offset && ::ftruncate(fd, offset) != 0) problem = std::strerror(errno);
  else if (::lseek(fd, offset, SEEK_SET) != offset) problem = std::strerror(errno);
  if (!problem.empty()) {
    sh.result.fileError = "Cannot write " + sh.path + ": " + problem;
    ::close(fd);
    return;
  }
  {
    WriteBehind writes(sh, fd);
    while (!writes.failed()) {
      char* buffer = writes.next();
      GError* err = nullptr;
      gssize got = g_input_stream_read(in, buffer, sh.bufferBytes, sh.cancellable, &err);
      if (got < 0) {
        fail(sh, err);
        break;
      }
      touch(sh);
      if (got == 0) {
        sh.result.complete = true;
        break;
      }
      writes.commit(size_t(got));
    }
    writes.finish();
    if (writes.failed()) {
      sh.result.fileError = fileFailure(sh.path, writes.error());
      sh.result.complete = false;
    }
  }
  if (::close(fd) != 0 && sh.result.fileError.empty()) {
    sh.result.fileError = fileFailure(sh.path, errno);
    sh.result.complete = false;
  }
}

// The whole exchange, blocking, on the transfer's own thread with a session of its own.
void run(const std::shared_ptr<Shared>& shared) {
  Shared& sh = *shared;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  SoupSession* session =
      soup_session_new_with_options("timeout", 0u, "idle-timeout", 0u, "user-agent", "korvel/1.0", nullptr);
  GError* err = nullptr;
  GUri* uri = g_uri_parse(sh.url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &err);
  SoupMessage* msg = uri ? soup_message_new_from_uri(sh.method.c_str(), uri) : nullptr;
  if (uri) g_uri_unref(uri);
  if (!msg) {
    fail(sh, err);
  } else {
    SoupMessageHeaders* out = soup_message_get_request_headers(msg);
    for (const auto& [k, v] : sh.headers) soup_message_headers_replace(out, k.c_str(), v.c_str());
    // Ranges count the bytes as sent, so nothing may decode them on the way.
    soup_message_disable_feature(msg, SOUP_TYPE_CONTENT_DECODER);
    soup_message_headers_replace(out, "Accept-Encoding", "identity");
    g_signal_connect(msg, "wrote-headers", G_CALLBACK(onWroteHeaders), &sh);
    g_signal_connect(msg, "got-headers", G_CALLBACK(onGotHeaders), &sh);
    GInputStream* in = soup_session_send(session, msg, sh.cancellable, &err);
    if (!in) {
      fail(sh, err);
    } else {
      touch(sh);
      int status = int(soup_message_get_status(msg));
      SoupMessageHeaders* headers = soup_message_get_response_headers(msg);
      sh.result.status = status;
      if (const char* r = soup_message_get_reason_phrase(msg)) sh.result.reason = r;
      sh.result.headers = headersOf(headers);
      bool body = status == 200 || status == 206;
      if (status == 206) {
        goffset from = 0, to = 0, total = -1;
        if (!soup_message_headers_get_content_range(headers, &from, &to, &total) || from != sh.resumeFrom) {
          sh.error = kRangeMismatchMessage;
          body = false;
        }
        sh.start.offset = from;
        sh.start.total = total;
      } else if (status == 200 && soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH) {
        sh.start.total = soup_message_headers_get_content_length(headers);
      }
      if (body) {
        sh.start.status = status;
        sh.start.headers = sh.result.headers;
        sh.result.total = sh.start.total;
        postToMainLoop([shared] {
          int d = refuse;
          if (FileTransferTarget* t = shared->target) {
            try {
              d = !t->accept || t->accept(shared->start) ? take : refuse;
            } catch (...) {
              d = refuse;
            }
          }
          shared->accepted = d == take;
          shared->decide(d);
        });
        while (sh.decision.load(std::memory_order_acquire) == pending) sh.decision.wait(pending, std::memory_order_acquire);
        if (sh.decision.load(std::memory_order_acquire) == take) {
          sh.result.offset = sh.start.offset;
          writeBody(sh, in);
        }
      }
      // Closing reads what is left of the body unless cancelled: a body not taken (a refused answer,
      // an error page) is dropped with its connection instead.
      if (!sh.result.complete) g_cancellable_cancel(sh.cancellable);
      g_input_stream_close(in, sh.cancellable, nullptr);
      g_object_unref(in);
    }
    g_signal_handlers_disconnect_by_data(msg, &sh);
    g_object_unref(msg);
  }
  g_object_unref(session);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  sh.result.written = sh.written.load();
}

unsigned tickFor(const HttpLimits& limits, unsigned progressMs) {
  unsigned tick = std::max(progressMs, 1u);
  for (unsigned limit : {limits.connectMs, limits.inactivityMs, limits.totalMs})
    if (limit) tick = std::min(tick, std::max(limit / 8, 1u));
  return std::clamp(tick, 5u, 250u);
}

// The frame that awaits the thread may go first (its task dropped): the thread is told to stop and
// no longer calls into the frame.
struct Release {
  std::shared_ptr<Shared> sh;
  ~Release() {
    sh->target = nullptr;
    g_cancellable_cancel(sh->cancellable);
    sh->decide(refuse);
  }
};

}  // namespace

Task<FileTransferResult> transferToFile(HttpRequest request, HttpLimits limits, FileTransferTarget target) {
  if (request.cancel.cancelled()) throw HttpCancelled("The request was cancelled");
  GError* err = nullptr;
  GUri* uri = g_uri_parse(request.url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &err);
  if (!uri) {
    std::string msg = std::string("Invalid URL: ") + redactText(err ? err->message : "unknown error", request.url);
    g_clear_error(&err);
    throw HttpError(msg);
  }
  g_uri_unref(uri);

  auto sh = std::make_shared<Shared>();
  sh->method = request.method;
  sh->url = request.url;
  sh->path = target.path;
  sh->headers = request.headers;
  if (target.resumeFrom > 0) {
    sh->headers.emplace_back("Range", "bytes=" + std::to_string(target.resumeFrom) + "-");
    if (!target.ifRange.empty()) sh->headers.emplace_back("If-Range", target.ifRange);
  }
  sh->resumeFrom = target.resumeFrom;
  sh->bufferBytes = std::max<size_t>(target.bufferBytes, 4096);
  sh->target = &target;
  sh->lastActivityUs = g_get_monotonic_time();
  Release release{sh};

  CancelWatch callerWatch = request.cancel.watch([sh] { g_cancellable_cancel(sh->cancellable); });
  const gint64 startedUs = g_get_monotonic_time();
  const unsigned tickMs = tickFor(limits, target.progressIntervalMs);
  const unsigned ticksPerProgress = std::max(1u, (target.progressIntervalMs + tickMs / 2) / tickMs);
  unsigned ticks = 0;
  int64_t reported = -1;
  auto report = [&] {
    int64_t w = sh->written.load(std::memory_order_relaxed);
    if (!sh->accepted || !target.progress || w == reported) return;
    reported = w;
    target.progress(sh->start.offset + w, sh->start.total);
  };
  Timer watchdog;
  watchdog.startPeriodic(tickMs, [&] {
    gint64 now = g_get_monotonic_time();
    unsigned limit = sh->requestWritten.load(std::memory_order_relaxed) ? limits.inactivityMs : limits.connectMs;
    bool quiet = limit && now - sh->lastActivityUs.load(std::memory_order_relaxed) > gint64(limit) * 1000;
    bool late = limits.totalMs && now - startedUs > gint64(limits.totalMs) * 1000;
    if ((quiet || late) && !sh->timedOut) {
      sh->timedOut = true;
      g_cancellable_cancel(sh->cancellable);
    }
    if (++ticks % ticksPerProgress == 0) report();
  });

  Completion<> ended;
  std::thread([sh, ended] {
    pthread_setname_np(pthread_self(), "download");
    run(sh);
    ended.post();
  }).detach();
  auto awaiter = ended.operator co_await();  // named: g++ 12 double-destroys co_await temporaries
  co_await awaiter;
  watchdog.cancel();
  report();

  if (sh->timedOut) throw HttpError("The request timed out: " + redactUrl(request.url), HttpError::Kind::TimedOut);
  if (sh->cancelledError || (request.cancel.cancelled() && !sh->result.complete && sh->result.fileError.empty()))
    throw HttpCancelled(sh->error.empty() ? "The request was cancelled" : redactText(sh->error, request.url));
  if (!sh->error.empty()) throw HttpError(redactText(sh->error, request.url));
  co_return std::move(sh->result);
}

}  // namespace korvel
