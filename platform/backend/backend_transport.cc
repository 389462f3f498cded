/*
 * Runs an HTTP request under time limits on a libsoup session and returns the reply to a
 * coroutine. send() fills an Exchange and suspends; libsoup's callbacks then lead from the send
 * through repeated reads to finish(), which resumes it. A limit or an outside cancel does not end
 * the exchange directly: it cancels the exchange's own cancellable, and the pending libsoup call
 * fails back through the same path. After that, send() turns the recorded state into a response or
 * an HttpError.
 */
#include "platform/backend/backend_transport.h"

#include <libsoup/soup.h>

#include <coroutine>
#include <memory>
#include <string>

namespace korvel {
namespace {

// One exchange: send, read the body in chunks up to the cap, with its three limits as main-loop
// timers. The coroutine resumes only from libsoup's own completion callbacks, so nothing touches
// the exchange after it ends.
struct Exchange {
  SoupMessage* msg = nullptr;
  GInputStream* stream = nullptr;
  // Separate from the caller's cancellable, so a limit that runs out cancels this exchange and
  // nothing else the caller has tied to its own.
  GCancellable* cancellable = g_cancellable_new();
  GCancellable* outer = nullptr;
  gulong outerHandler = 0;
  std::coroutine_handle<> waiter;
  std::string body;
  size_t cap = 0;
  BackendLimits limits;
  std::string error;
  bool cancelled = false;
  bool overflow = false;
  const char* timedOut = nullptr;  // which limit ran out
  // One slot serves the connect and inactivity limits in turn; the reply timer is set once and
  // never pushed back.
  guint phaseTimer = 0, replyTimer = 0;
  gulong wroteHeaders = 0, wroteBody = 0, gotHeaders = 0;

  // Timers and signal handlers hold a raw pointer to this object, so they go before the message
  // and stream are released. The outer handler points at the own cancellable and must be
  // disconnected before that is released too.
  ~Exchange() {
    stopTimers();
    if (outer && outerHandler) g_cancellable_disconnect(outer, outerHandler);
    if (msg) {
      g_signal_handler_disconnect(msg, wroteHeaders);
      g_signal_handler_disconnect(msg, wroteBody);
      g_signal_handler_disconnect(msg, gotHeaders);
    }
    if (stream) g_object_unref(stream);
    if (msg) g_object_unref(msg);
    g_object_unref(cancellable);
  }

  void stopTimers() {
    if (phaseTimer) g_source_remove(phaseTimer);
    if (replyTimer) g_source_remove(replyTimer);
    phaseTimer = replyTimer = 0;
  }

  // Replaces the running phase timer, so each sign of activity pushes the deadline back: with
  // 30000 ms, a byte after 29 s moves it to 59 s. A limit of 0 leaves the phase without a timer.
  void arm(unsigned ms, const char* what) {
    if (phaseTimer) g_source_remove(phaseTimer);
    phaseTimer = 0;
    if (!ms) return;
    phaseName = what;
    phaseTimer = g_timeout_add(ms, &Exchange::onPhaseLimit, this);
  }
  void active() { arm(limits.inactivityMs, "inactivity"); }
  const char* phaseName = "connect";

  static gboolean onPhaseLimit(gpointer p) {
    auto* ex = static_cast<Exchange*>(p);
    // Returning G_SOURCE_REMOVE already destroys the source, so the id is forgotten first;
    // otherwise stopTimers() would remove it a second time.
    ex->phaseTimer = 0;
    ex->expire(ex->phaseName);
    return G_SOURCE_REMOVE;
  }
  static gboolean onReplyLimit(gpointer p) {
    auto* ex = static_cast<Exchange*>(p);
    ex->replyTimer = 0;
    ex->expire("reply");
    return G_SOURCE_REMOVE;
  }
  // Keeps the first limit that ran out. The cancel makes the pending send or read complete with an
  // error, which leads to failWith().
  void expire(const char* which) {
    if (!timedOut) timedOut = which;
    g_cancellable_cancel(cancellable);
  }

  // Resuming can run the coroutine to its end and destroy this exchange, so nobody may touch it
  // after this call. That is why callers return at once.
  void finish() {
    stopTimers();
    waiter.resume();
  }

  // Takes ownership of the error and copies its message before freeing it.
  void failWith(GError* err) {
    cancelled = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    error = err ? err->message : "unknown error";
    g_clear_error(&err);
    finish();
  }

  static void onSent(GObject* source, GAsyncResult* res, gpointer p) {
    auto* ex = static_cast<Exchange*>(p);
    GError* err = nullptr;
    ex->stream = soup_session_send_finish(SOUP_SESSION(source), res, &err);
    if (!ex->stream) return ex->failWith(err);
    // The reply's headers are in; from here each chunk read restarts the inactivity limit.
    ex->active();
    ex->readMore();
  }

  void readMore() {
    g_input_stream_read_bytes_async(stream, 64 * 1024, G_PRIORITY_DEFAULT, cancellable, &Exchange::onRead, this);
  }

  static void onRead(GObject* source, GAsyncResult* res, gpointer p) {
    auto* ex = static_cast<Exchange*>(p);
    GError* err = nullptr;
    GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), res, &err);
    if (!chunk) return ex->failWith(err);
    gsize n = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(chunk, &n));
    // An empty chunk marks the end of the stream, hence a complete body.
    if (n == 0) {
      g_bytes_unref(chunk);
      return ex->finish();
    }
    // Checked before appending, so the body never grows past the cap. With a cap of 100 and 90
    // bytes held, 10 more are kept, while 11 end the exchange as an overflow.
    if (ex->body.size() + n > ex->cap) {
      g_bytes_unref(chunk);
      ex->overflow = true;
      return ex->finish();
    }
    ex->body.append(data, n);
    g_bytes_unref(chunk);
    ex->active();
    ex->readMore();
  }
};

struct ExchangeAwaiter {
  SoupSession* session;
  Exchange* ex;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    // The handle and the timers must be in place before the send starts, because its completion
    // stops the timers and resumes the handle.
    ex->waiter = h;
    ex->arm(ex->limits.connectMs, "connect");
    if (ex->limits.replyMs) ex->replyTimer = g_timeout_add(ex->limits.replyMs, &Exchange::onReplyLimit, ex);
    soup_session_send_async(session, ex->msg, G_PRIORITY_DEFAULT, ex->cancellable, &Exchange::onSent, ex);
  }
  void await_resume() const noexcept {}
};

void onActivity(SoupMessage*, gpointer p) { static_cast<Exchange*>(p)->active(); }
void onBodyData(SoupMessage*, guint, gpointer p) { static_cast<Exchange*>(p)->active(); }

void forwardCancel(GCancellable*, gpointer p) { g_cancellable_cancel(G_CANCELLABLE(p)); }

}  // namespace

BackendTransport::BackendTransport(BackendLimits limits) : _limits(limits) {
  // libsoup's own timeout stays off: the exchange's limits above are finer and are what the
  // callers' errors name.
  _session = soup_session_new_with_options("timeout", 0u, "idle-timeout", 60u, "max-conns", 16, "max-conns-per-host", 8,
                                           "user-agent", "korvel/1.0", nullptr);
}

BackendTransport::~BackendTransport() { g_object_unref(_session); }

Task<HttpResponse> BackendTransport::send(HttpRequest request, bool repeatable, GCancellable* cancellable) {
  GError* err = nullptr;
  GUri* uri = g_uri_parse(request.url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &err);
  if (!uri) {
    std::string msg = std::string("Invalid URL: ") + (err ? err->message : "unknown error");
    g_clear_error(&err);
    throw HttpError(msg);
  }
  auto ex = std::make_unique<Exchange>();
  ex->cap = request.maxBodyBytes;
  ex->limits = _limits;
  ex->msg = soup_message_new_from_uri(request.method.c_str(), uri);
  g_uri_unref(uri);
  if (repeatable) soup_message_add_flags(ex->msg, SOUP_MESSAGE_IDEMPOTENT);
  SoupMessageHeaders* reqHeaders = soup_message_get_request_headers(ex->msg);
  // Replacing means the last of several headers with the same name counts. The body's content type
  // is set afterwards and overrides one given here.
  for (const auto& [k, v] : request.headers) soup_message_headers_replace(reqHeaders, k.c_str(), v.c_str());
  if (request.body) {
    // g_bytes_new copies the data, and the message keeps its own reference after the unref.
    GBytes* bytes = g_bytes_new(request.body->bytes.data(), request.body->bytes.size());
    soup_message_set_request_body_from_bytes(ex->msg, request.body->contentType.c_str(), bytes);
    g_bytes_unref(bytes);
  }
  // Headers on the wire mean the connection stands: from then on only inactivity counts.
  ex->wroteHeaders = g_signal_connect(ex->msg, "wrote-headers", G_CALLBACK(onActivity), ex.get());
  ex->wroteBody = g_signal_connect(ex->msg, "wrote-body-data", G_CALLBACK(onBodyData), ex.get());
  ex->gotHeaders = g_signal_connect(ex->msg, "got-headers", G_CALLBACK(onActivity), ex.get());
  if (cancellable) {
    ex->outer = cancellable;
    // If the caller's cancellable is already cancelled, the handler runs at once and the id is 0.
    // The send then begins cancelled and fails as such, and the destructor has nothing to
    // disconnect.
    ex->outerHandler = g_cancellable_connect(cancellable, G_CALLBACK(forwardCancel), ex->cancellable, nullptr);
  }

  ExchangeAwaiter exchange{_session, ex.get()};  // named: g++ 12 double-destroys co_await temporaries
  co_await exchange;

  // Must come before the error check: an expired limit also surfaces as a cancelled operation and
  // would otherwise be reported as the caller's cancel.
  if (ex->timedOut) {
    unsigned ms = std::string(ex->timedOut) == "connect"      ? _limits.connectMs
                  : std::string(ex->timedOut) == "inactivity" ? _limits.inactivityMs
                                                              : _limits.replyMs;
    throw HttpError(std::string("The backend timed out (") + ex->timedOut + " limit of " + std::to_string(ms) + " ms)");
  }
  if (!ex->error.empty()) throw HttpError(ex->error, ex->cancelled);
  if (ex->overflow) throw HttpError("Response body larger than " + std::to_string(request.maxBodyBytes) + " bytes");
  HttpResponse res;
  // An error status such as 404 is an ordinary response here; judging it is left to the caller.
  res.status = int(soup_message_get_status(ex->msg));
  if (const char* r = soup_message_get_reason_phrase(ex->msg)) res.reason = r;
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, soup_message_get_response_headers(ex->msg));
  const char *name, *value;
  while (soup_message_headers_iter_next(&it, &name, &value)) res.headers.emplace_back(name, value);
  res.body = std::move(ex->body);
  co_return res;
}

}  // namespace korvel
