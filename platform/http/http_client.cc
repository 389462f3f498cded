/*
 * Sends HTTP requests through libsoup without blocking, and turns each asynchronous exchange into
 * one awaitable result. send(), which get(), head() and post() go through, and download() let
 * prepare() build an Exchange, start it with begin() and wait for its completion. Callbacks then
 * pass control along: onSent() takes the answer, and onRead() loops through readMore() until the
 * body ends, by way of onWritten() for a download. They record the outcome in the Exchange, and
 * the resumed coroutine turns it into an exception or a result. No lock guards this state, and the
 * timers run on the default main loop, so requests belong on that thread. Charset detection for
 * text bodies and multipart encoding also live here.
 */
#include "platform/http/http_client.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstring>

#include "platform/core/completion.h"
#include "platform/http/url_redaction.h"

namespace korvel {

namespace {

// Folds ASCII letters only, whatever the locale, which is what header names need.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return g_ascii_tolower(x) == g_ascii_tolower(y); });
}

// Copies the message and leaves the error allocated: the caller still has to clear it. Null is
// accepted.
std::string takeError(GError* error) {
  std::string msg = error ? error->message : "unknown error";
  return msg;
}

std::string lowered(std::string s) {
  for (auto& c : s) c = g_ascii_tolower(c);
  return s;
}

// Asks iconv itself by opening a converter and closing it again. A failed open returns -1 cast to
// a pointer, not null.
bool knownCharset(const std::string& charset) {
  GIConv probe = g_iconv_open("UTF-8", charset.c_str());
  if (probe == reinterpret_cast<GIConv>(-1)) return false;
  g_iconv_close(probe);
  return true;
}

// Declared ahead because Exchange::openSink() needs it.
Headers responseHeaders(SoupMessage* msg);

// One exchange with libsoup: send, then the body read chunk by chunk, into memory up to a cap or
// into a download's stream. Shared with every pending callback, so a frame that goes early leaves
// nothing dangling; its own cancellable carries the caller's token and the time limits.
struct Exchange : std::enable_shared_from_this<Exchange> {
  SoupMessage* msg = nullptr;
  GInputStream* stream = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  Completion<> done;
  // Set once by finish(). It keeps `done` from completing twice and tells ExchangeGuard whether
  // there is still something to cancel.
  bool finished = false;

  HttpLimits limits;
  guint limitSource = 0, totalSource = 0;
  unsigned limitMs = 0;
  // Both in monotonic microseconds: when arm() last ran, and when the pending inactivity timer is
  // due.
  gint64 lastActivityUs = 0, scheduledUs = 0;
  bool timedOut = false;
  CancelWatch callerWatch;
  std::vector<gulong> handlers;

  // Used by send(): the body gathers here, and a chunk that would take it past `cap` sets
  // `overflow` instead of being appended.
  std::string body;
  size_t cap = 0;
  bool overflow = false;

  DownloadTarget* target = nullptr;  // set for downloads; owned by the awaiting frame
  GOutputStream* sink = nullptr;
  DownloadStart start;
  int64_t written = 0;
  // Set when a read returns zero bytes, so an answer cut short or turned down leaves it false.
  bool complete = false;

  std::string error;
  bool cancelled = false;

  // Timers and signal handlers hold a bare pointer to this object, so they go first; disconnecting
  // also needs `msg` to be still alive.
  ~Exchange() {
    clearLimits();
    disconnectSignals();
    if (sink) g_object_unref(sink);
    if (stream) g_object_unref(stream);
    if (msg) g_object_unref(msg);
    g_object_unref(cancellable);
  }

  // Each pending call holds a reference of its own.
  gpointer ref() { return new std::shared_ptr<Exchange>(shared_from_this()); }
  // Undoes ref(): moves the reference out and frees the box. Each box must be taken exactly once,
  // or the exchange leaks or is freed twice.
  static std::shared_ptr<Exchange> take(gpointer p) {
    auto* boxed = static_cast<std::shared_ptr<Exchange>*>(p);
    auto out = std::move(*boxed);
    delete boxed;
    return out;
  }

  void clearLimits() {
    if (limitSource) g_source_remove(std::exchange(limitSource, 0));
    if (totalSource) g_source_remove(std::exchange(totalSource, 0));
  }
  void disconnectSignals() {
    for (gulong id : handlers) g_signal_handler_disconnect(msg, id);
    handlers.clear();
  }

  // Each id is cleared first: cancelling may finish the exchange right here.
  static gboolean onInactivity(gpointer p) {
    auto* ex = static_cast<Exchange*>(p);
    ex->limitSource = 0;
    gint64 quietUs = g_get_monotonic_time() - ex->lastActivityUs, limitUs = gint64(ex->limitMs) * 1000;
    // The timer may have been set for an older deadline. With a limit of 1000 ms and 400.5 ms of
    // quiet, 599.5 ms remain, which rounds up to 600 so that the next check does not come early.
    if (quietUs < limitUs) {
      ex->schedule(unsigned((limitUs - quietUs + 999) / 1000));
      return G_SOURCE_REMOVE;
    }
    ex->expire();
    return G_SOURCE_REMOVE;
  }
  static gboolean onTotal(gpointer p) {
    auto* ex = static_cast<Exchange*>(p);
    ex->totalSource = 0;
    ex->expire();
    return G_SOURCE_REMOVE;
  }
  // The flag is set before cancelling, because the operation then fails with the same "cancelled"
  // error as a caller's cancel, and only `timedOut` tells the two apart.
  void expire() {
    timedOut = true;
    g_cancellable_cancel(cancellable);
  }
  // Restarts the inactivity clock (or the connect clock before the request is written). Every
  // chunk restarts it, so the timer is not replaced each time: it is moved only when the new
  // deadline comes sooner, and a timer that fires early sleeps for the rest.
  void arm(unsigned ms) {
    // A late callback must not start a timer again after finish() cleared them.
    if (finished) return;
    limitMs = ms;
    lastActivityUs = g_get_monotonic_time();
    // Zero means no limit, so a timer left from the previous phase is removed.
    if (!ms) {
      if (limitSource) g_source_remove(std::exchange(limitSource, 0));
      return;
    }
    gint64 deadline = lastActivityUs + gint64(ms) * 1000;
    // With a 30 s limit and a timer due at 30 s, a chunk at 10 s moves the deadline to 40 s and
    // the timer stays; at 30 s onInactivity() finds 20 s of quiet and sleeps 10 s more. Going from
    // a 30 s connect limit to a 10 s inactivity limit at 5 s gives a deadline of 15 s, so the
    // timer is replaced.
    if (limitSource && deadline >= scheduledUs) return;
    if (limitSource) g_source_remove(std::exchange(limitSource, 0));
    schedule(ms);
  }
  void schedule(unsigned ms) {
    scheduledUs = g_get_monotonic_time() + gint64(ms) * 1000;
    limitSource = g_timeout_add(ms, &Exchange::onInactivity, this);
  }
  static void onProgress(SoupMessage*, gpointer p) {
    auto* ex = static_cast<Exchange*>(p);
    ex->arm(ex->limits.inactivityMs);
  }
  static void onProgressBytes(SoupMessage*, guint, gpointer p) { onProgress(nullptr, p); }

  // Starts the clocks and sends the request. `msg`, `limits` and, for a download, `target` must be
  // set before. The object must already be owned by a shared_ptr, since both the cancel watch and
  // ref() rely on it.
  void begin(SoupSession* session, const CancelScope::Token& caller) {
    if (caller) {
      // Holds the exchange weakly, so a long-lived token does not keep a finished exchange alive.
      callerWatch = caller.watch([weak = weak_from_this()] {
        if (auto ex = weak.lock()) g_cancellable_cancel(ex->cancellable);
      });
    }
    handlers.push_back(g_signal_connect(msg, "wrote-headers", G_CALLBACK(&Exchange::onProgress), this));
    handlers.push_back(g_signal_connect(msg, "wrote-body-data", G_CALLBACK(&Exchange::onProgressBytes), this));
    handlers.push_back(g_signal_connect(msg, "got-headers", G_CALLBACK(&Exchange::onProgress), this));
    // The connect limit runs from here until the request's headers are written, so waiting for a
    // free connection slot counts towards it.
    arm(limits.connectMs);
    // Unlike the inactivity clock, this one is never restarted: it bounds the whole exchange, body
    // included. Zero leaves it off.
    if (limits.totalMs) totalSource = g_timeout_add(limits.totalMs, &Exchange::onTotal, this);
    soup_session_send_async(session, msg, G_PRIORITY_DEFAULT, cancellable, &Exchange::onSent, ref());
  }

  // The single way an exchange ends, whether it worked or not. Completion comes last, so the
  // awaiting frame finds the timers, signal handlers and cancel watch already gone.
  void finish() {
    if (finished) return;
    finished = true;
    clearLimits();
    disconnectSignals();
    callerWatch.reset();
    done.complete();
  }

  // Takes ownership of `err`, which may be null. An expired time limit also arrives here as a
  // cancellation; throwIfFailed() sorts that out.
  void fail(GError* err) {
    cancelled = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    error = err ? err->message : "unknown error";
    g_clear_error(&err);
    finish();
  }

  // Runs once the answer's headers are in. For a download, openSink() returning false ends the
  // exchange with the body unread: with `error` set that is a failure, without it download()
  // returns the status and headers.
  static void onSent(GObject* source, GAsyncResult* res, gpointer p) {
    auto ex = take(p);
    GError* err = nullptr;
    ex->stream = soup_session_send_finish(SOUP_SESSION(source), res, &err);
    if (!ex->stream) return ex->fail(err);
    ex->arm(ex->limits.inactivityMs);
    if (ex->target && !ex->openSink()) return ex->finish();
    ex->readMore();
  }

  // For a download: the stream to write to, once the answer is known to carry the resource.
  bool openSink() {
    int status = int(soup_message_get_status(msg));
    if (status != 200 && status != 206) return false;
    auto* headers = soup_message_get_response_headers(msg);
    start.status = status;
    start.headers = responseHeaders(msg);
    if (status == 206) {
      goffset from = 0, to = 0, total = -1;
      // Appending a different range would corrupt the file. With `resumeFrom` 1000, "bytes
      // 1000-1999/5000" passes with offset 1000 and total 5000, while one starting at 0 is
      // refused. A request without resume needs a 206 to start at 0.
      if (!soup_message_headers_get_content_range(headers, &from, &to, &total) || from != target->resumeFrom) {
        error = "The server answered a range other than the one asked for";
        return false;
      }
      start.offset = from;
      start.total = total;
    } else {
      // A 200 carries the whole resource even if a range was asked for, so writing starts over at
      // byte 0.
      start.offset = 0;
      // The length counts only when it frames the body; with chunked encoding, for one,
      // `start.total` keeps its default.
      if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
        start.total = soup_message_headers_get_content_length(headers);
    }
    // A null stream, or no `open` at all, turns the answer down. The exchange takes over the
    // returned reference and releases it in its destructor.
    sink = target->open ? target->open(start) : nullptr;
    return sink != nullptr;
  }

  // One read is pending at a time, and a download asks for the next after the previous chunk is
  // written. That keeps the bytes in order and holds at most one chunk of up to 256 KiB in memory
  // when the sink is slow.
  void readMore() {
    g_input_stream_read_bytes_async(stream, target ? 256 * 1024 : 64 * 1024, G_PRIORITY_DEFAULT, cancellable,
                                    &Exchange::onRead, ref());
  }

  static void onRead(GObject* source, GAsyncResult* res, gpointer p) {
    auto ex = take(p);
    GError* err = nullptr;
    GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), res, &err);
    // Null is a failure; the end of the body is a chunk of zero bytes, handled below.
    if (!chunk) return ex->fail(err);
    // The clock is not restarted again until the next read returns, so for a download the time
    // spent writing this chunk counts as inactivity too.
    ex->arm(ex->limits.inactivityMs);
    gsize n = g_bytes_get_size(chunk);
    if (n == 0) {
      g_bytes_unref(chunk);
      ex->complete = true;
      return ex->finish();
    }
    if (ex->sink) {
      // GIO does not copy the buffer, so the chunk travels with the callback data and is released
      // in onWritten().
      g_output_stream_write_all_async(ex->sink, g_bytes_get_data(chunk, nullptr), n, G_PRIORITY_DEFAULT,
                                      ex->cancellable, &Exchange::onWritten,
                                      new std::pair<std::shared_ptr<Exchange>, GBytes*>(ex, chunk));
      return;
    }
    // Checked before appending, so `body` never exceeds the cap. With a cap of 100 and 90 bytes
    // held, a chunk of 10 is accepted and one of 11 ends the exchange.
    if (ex->body.size() + n > ex->cap) {
      g_bytes_unref(chunk);
      ex->overflow = true;
      return ex->finish();
    }
    ex->body.append(static_cast<const char*>(g_bytes_get_data(chunk, nullptr)), n);
    g_bytes_unref(chunk);
    ex->readMore();
  }

  static void onWritten(GObject* source, GAsyncResult* res, gpointer p) {
    auto* pending = static_cast<std::pair<std::shared_ptr<Exchange>, GBytes*>*>(p);
    auto ex = std::move(pending->first);
    g_bytes_unref(pending->second);
    delete pending;
    GError* err = nullptr;
    gsize n = 0;
    if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), res, &n, &err)) return ex->fail(err);
    ex->written += int64_t(n);
    // Counts from the start of the resource: after resuming at 1000, 500 written bytes are
    // reported as 1500.
    if (ex->target->progress) ex->target->progress(ex->start.offset + ex->written, ex->start.total);
    ex->readMore();
  }

  // libsoup's and GIO's texts may repeat the address, keys and all.
  void throwIfFailed(const std::string& url) const {
    // Must come before the `cancelled` test, since a timeout sets both flags and would otherwise
    // look like the caller's own cancel.
    if (timedOut) throw HttpError("The request timed out: " + redactUrl(url), HttpError::Kind::TimedOut);
    if (cancelled) throw HttpCancelled(redactText(error, url));
    if (!error.empty()) throw HttpError(redactText(error, url));
  }
};

// A frame that goes before its exchange ended (its task was dropped) stops the exchange.
struct ExchangeGuard {
  // Cancelling does not free the exchange: the pending callback holds its own reference, sees the
  // cancellation and lets go.
  std::shared_ptr<Exchange> ex;
  ~ExchangeGuard() {
    if (ex && !ex->finished) g_cancellable_cancel(ex->cancellable);
  }
};

// A header sent several times gives several entries; nothing is merged.
Headers responseHeaders(SoupMessage* msg) {
  Headers out;
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, soup_message_get_response_headers(msg));
  const char *name, *value;
  while (soup_message_headers_iter_next(&it, &name, &value)) out.emplace_back(name, value);
  return out;
}

}  // namespace

// Returns the first match, ignoring case. A missing header and one with an empty value both give
// "".
std::string findHeader(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return "";
}

// Lets libsoup encode the parts and pick the boundary, then copies the result out. The presence of
// `fileName`, even an empty one, makes a part a file; its content is passed with a length, so it
// may hold null bytes.
HttpBody HttpBody::multipart(const std::vector<MultipartPart>& parts) {
  SoupMultipart* mp = soup_multipart_new("multipart/form-data");
  for (const auto& part : parts) {
    if (part.fileName) {
      GBytes* bytes = g_bytes_new(part.value.data(), part.value.size());
      soup_multipart_append_form_file(mp, part.name.c_str(), part.fileName->c_str(), part.contentType.c_str(), bytes);
      g_bytes_unref(bytes);
    } else {
      soup_multipart_append_form_string(mp, part.name.c_str(), part.value.c_str());
    }
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_MULTIPART);
  GBytes* body = nullptr;
  soup_multipart_to_message(mp, headers, &body);
  HttpBody out;
  GHashTable* params = nullptr;
  const char* type = soup_message_headers_get_content_type(headers, &params);
  std::string ct = type ? type : "multipart/form-data";
  // libsoup returns the bare type and its parameters apart, so the boundary is joined on again, as
  // in "multipart/form-data; boundary=abc". Without it the receiver could not split the body.
  if (params) {
    if (auto* boundary = static_cast<const char*>(g_hash_table_lookup(params, "boundary")))
      ct += std::string("; boundary=") + boundary;
    g_hash_table_destroy(params);
  }
  out.contentType = ct;
  gsize n = 0;
  auto* data = static_cast<const char*>(g_bytes_get_data(body, &n));
  out.bytes.assign(data, n);
  g_bytes_unref(body);
  soup_message_headers_unref(headers);
  soup_multipart_free(mp);
  return out;
}

// Gives the charset in lower case, or "" when there is none: "text/html; charset=UTF-8" gives
// "utf-8". bodyText() compares the result with lower-case names.
std::string charsetOf(const std::string& contentType) {
  if (contentType.empty()) return "";
  GHashTable* params = nullptr;
  // Parse "type/sub; a=b" by hand through libsoup's parameter parser.
  auto semi = contentType.find(';');
  if (semi == std::string::npos) return "";
  params = soup_header_parse_semi_param_list(contentType.c_str() + semi + 1);
  std::string out;
  if (params) {
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, params);
    while (g_hash_table_iter_next(&it, &k, &v)) {
      // A parameter without "=" has a null value, hence the test of `v`.
      if (k && v && g_ascii_strcasecmp(static_cast<const char*>(k), "charset") == 0) {
        gchar* lower = g_ascii_strdown(static_cast<const char*>(v), -1);
        out = lower;
        g_free(lower);
      }
    }
    soup_header_free_param_list(params);
  }
  return out;
}

// Returns valid UTF-8 on every path, replacing what cannot be decoded rather than failing. An
// empty charset is taken as UTF-8.
std::string decodeText(const std::string& bytes, const std::string& charset) {
  std::string cs = lowered(charset.empty() ? "utf-8" : charset);
  if (cs == "utf-8" || cs == "utf8") {
    if (g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr)) return bytes;
    gchar* fixed = g_utf8_make_valid(bytes.data(), gssize(bytes.size()));
    std::string out = fixed;
    g_free(fixed);
    return out;
  }
  gsize written = 0;
  GError* err = nullptr;
  gchar* out = g_convert_with_fallback(bytes.data(), gssize(bytes.size()), "UTF-8", cs.c_str(), "\xEF\xBF\xBD", nullptr,
                                       &written, &err);
  // Bytes that are illegal in the named charset also end here: the fallback text covers only
  // characters the target cannot express, not broken input.
  if (!out) {
    g_clear_error(&err);
    // Unknown charset: keep what is valid.
    gchar* fixed = g_utf8_make_valid(bytes.data(), gssize(bytes.size()));
    std::string s = fixed;
    g_free(fixed);
    return s;
  }
  std::string s(out, written);
  g_free(out);
  // iconv folds odd charset names onto UTF-8 ("utf\xff-8") and then passes bytes through unchecked.
  if (!g_utf8_validate(s.data(), gssize(s.size()), nullptr)) {
    gchar* fixed = g_utf8_make_valid(s.data(), gssize(s.size()));
    s = fixed;
    g_free(fixed);
  }
  return s;
}

// Weighs the evidence in order: a charset from the header that iconv knows, a byte-order mark,
// then whether the bytes are valid UTF-8, and last ISO-8859-1, which has a character for every
// byte. Without a charset, the bytes 63 61 66 E9 are not valid UTF-8 and so read as "café". A
// header that says UTF-8 rules out both the UTF-16 marks and the ISO-8859-1 fallback.
std::string bodyText(const std::string& bytes, const std::string& contentType) {
  std::string charset = charsetOf(contentType);
  bool utf8 = charset == "utf-8" || charset == "utf8";
  if (!utf8 && !charset.empty() && knownCharset(charset)) return decodeText(bytes, charset);
  std::string_view view(bytes);
  // A UTF-16 byte-order mark names the encoding when the header does not.
  if (!utf8 && view.size() >= 2) {
    // The two mark bytes are cut off, as they are not part of the text.
    if (view.substr(0, 2) == "\xFF\xFE") return decodeText(std::string(view.substr(2)), "utf-16le");
    if (view.substr(0, 2) == "\xFE\xFF") return decodeText(std::string(view.substr(2)), "utf-16be");
  }
  // A body shorter than three bytes simply does not match, because substr() clips the length.
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  if (utf8 || g_utf8_validate(view.data(), gssize(view.size()), nullptr)) return decodeText(std::string(view), "utf-8");
  return decodeText(bytes, "iso-8859-1");
}

std::string HttpResponse::text() const { return bodyText(body, header("Content-Type")); }

// The options pass through C varargs, where nothing is converted to the property's type; hence the
// casts to int and the closing nullptr.
HttpClient::HttpClient(Options options) : _options(options) {
  // Time limits are ours, per request (the session's own "timeout" would also cut a long idle wait
  // for a free connection slot).
  _session = soup_session_new_with_options("timeout", 0u, "idle-timeout", _options.idleTimeoutS, "max-conns",
                                           int(_options.maxConns), "max-conns-per-host", int(_options.maxConnsPerHost),
                                           "user-agent", "korvel/1.0", nullptr);
}

HttpClient::~HttpClient() { g_object_unref(_session); }

// Created on the first call. It is never deleted, so its destructor does not run while the process
// exits.
HttpClient& HttpClient::shared() {
  static HttpClient* client = new HttpClient();  // lives for the process
  return *client;
}

namespace {

// Checks and builds everything before anything is sent, so a cancelled token or a bad URL throws
// without touching the network.
std::shared_ptr<Exchange> prepare(const HttpRequest& request, const HttpLimits& clientLimits) {
  if (request.cancel.cancelled()) throw HttpCancelled("The request was cancelled");
  GError* err = nullptr;
  GUri* uri = g_uri_parse(request.url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &err);
  if (!uri) {
    std::string msg = "Invalid URL: " + redactText(takeError(err), request.url);
    g_clear_error(&err);
    throw HttpError(msg);
  }
  auto ex = std::make_shared<Exchange>();
  ex->cap = request.maxBodyBytes;
  // Limits given with the request replace the client's as a whole, not field by field.
  ex->limits = request.limits.value_or(clientLimits);
  ex->msg = soup_message_new_from_uri(request.method.c_str(), uri);
  g_uri_unref(uri);
  // libsoup opens a new connection for methods it does not hold idempotent, such as POST; the flag
  // lets such a request use an idle one.
  if (request.reuseConnection) soup_message_add_flags(ex->msg, SOUP_MESSAGE_IDEMPOTENT);
  SoupMessageHeaders* reqHeaders = soup_message_get_request_headers(ex->msg);
  // Replaces rather than appends, so the last entry of a name wins. The Range headers download()
  // adds at the end therefore override the caller's.
  for (const auto& [k, v] : request.headers) soup_message_headers_replace(reqHeaders, k.c_str(), v.c_str());
  if (request.body) {
    GBytes* bytes = g_bytes_new(request.body->bytes.data(), request.body->bytes.size());
    // Comes after the headers, so the body's own content type wins over a Content-Type among them.
    soup_message_set_request_body_from_bytes(ex->msg, request.body->contentType.c_str(), bytes);
    g_bytes_unref(bytes);
  }
  return ex;
}

}  // namespace

// Any HTTP status is a result, 404 and 500 included; exceptions are for transport failures,
// limits, cancellation and an oversized body.
Task<HttpResponse> HttpClient::send(HttpRequest request) {
  ExchangeGuard guard{prepare(request, _options.limits)};
  Exchange& ex = *guard.ex;
  ex.begin(_session, request.cancel);
  auto finished = ex.done.operator co_await();  // named: g++ 12 double-destroys co_await temporaries
  co_await finished;

  ex.throwIfFailed(request.url);
  if (ex.overflow)
    throw HttpError("Response body larger than " + std::to_string(request.maxBodyBytes) + " bytes",
                    HttpError::Kind::TooLarge);
  HttpResponse res;
  res.status = int(soup_message_get_status(ex.msg));
  if (const char* r = soup_message_get_reason_phrase(ex.msg)) res.reason = r;
  res.headers = responseHeaders(ex.msg);
  res.body = std::move(ex.body);
  // libsoup updates the message's address as it follows redirects, so this is where the answer
  // came from.
  if (GUri* at = soup_message_get_uri(ex.msg)) {
    gchar* text = g_uri_to_string(at);
    res.url = text;
    g_free(text);
  }
  co_return res;
}

Task<DownloadResult> HttpClient::download(HttpRequest request, DownloadTarget target) {
  if (target.resumeFrom > 0) {
    // A `resumeFrom` of 1000 asks for "bytes=1000-", everything from the 1001st byte on. If-Range
    // makes the server send the whole resource with a 200 when the validator no longer matches, so
    // old and new bytes are not mixed.
    request.headers.emplace_back("Range", "bytes=" + std::to_string(target.resumeFrom) + "-");
    if (!target.ifRange.empty()) request.headers.emplace_back("If-Range", target.ifRange);
  }
  ExchangeGuard guard{prepare(request, _options.limits)};
  Exchange& ex = *guard.ex;
  // Points into this coroutine's frame, and must be set before begin(), because onSent() uses it
  // to tell a download from a plain request.
  ex.target = &target;
  // Ranges count the bytes as sent, so nothing may decode them on the way.
  soup_message_disable_feature(ex.msg, SOUP_TYPE_CONTENT_DECODER);
  // Set after prepare() copied the request's headers, so it overrides an Accept-Encoding from the
  // caller.
  soup_message_headers_replace(soup_message_get_request_headers(ex.msg), "Accept-Encoding", "identity");
  ex.begin(_session, request.cancel);
  auto finished = ex.done.operator co_await();
  co_await finished;

  ex.throwIfFailed(request.url);
  DownloadResult res;
  res.status = int(soup_message_get_status(ex.msg));
  if (const char* r = soup_message_get_reason_phrase(ex.msg)) res.reason = r;
  res.headers = responseHeaders(ex.msg);
  res.total = ex.start.total;
  // Without a sink nothing was written, so these fields keep their defaults and the caller goes by
  // the status and headers.
  if (ex.sink) {
    res.offset = ex.start.offset;
    res.written = ex.written;
    res.complete = ex.complete;
  }
  co_return res;
}

// The arguments are taken by value, so the coroutine's frame owns them even if it starts or
// resumes after the caller's expressions are gone. The method stays at HttpRequest's default.
Task<HttpResponse> HttpClient::get(std::string url, Headers headers, CancelScope::Token cancel) {
  // Named requests: g++ 12 destroys a braced temporary argument of a coroutine twice.
  HttpRequest request;
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.cancel = std::move(cancel);
  co_return co_await send(std::move(request));
}
Task<HttpResponse> HttpClient::head(std::string url, Headers headers, CancelScope::Token cancel) {
  HttpRequest request;
  request.method = "HEAD";
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.cancel = std::move(cancel);
  co_return co_await send(std::move(request));
}
Task<HttpResponse> HttpClient::post(std::string url, HttpBody body, Headers headers, CancelScope::Token cancel) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.body = std::move(body);
  request.cancel = std::move(cancel);
  co_return co_await send(std::move(request));
}

}  // namespace korvel
