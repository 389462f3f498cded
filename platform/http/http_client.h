#pragma once
// HTTP on libsoup-3 as coroutines. A status >= 400 is an answer, not a failure; transport
// failures, time limits, cancellation and an over-size body throw HttpError.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

typedef struct _SoupSession SoupSession;
typedef struct _GOutputStream GOutputStream;

namespace korvel {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Case-insensitive header lookup; "" when absent.
std::string findHeader(const Headers& headers, std::string_view name);

struct MultipartPart {
  std::string name;
  std::string value;                       // the field's value, or the file's bytes
  std::optional<std::string> fileName;     // set for a file part
  std::string contentType = "application/octet-stream";
};

struct HttpBody {
  std::string contentType;
  std::string bytes;

  static HttpBody json(std::string text) { return {"application/json", std::move(text)}; }
  static HttpBody text(std::string text) { return {"text/plain; charset=utf-8", std::move(text)}; }
  static HttpBody multipart(const std::vector<MultipartPart>& parts);
};

// Time limits of one request, in milliseconds; 0 turns one off.
struct HttpLimits {
  unsigned connectMs = 15000;     // until the request is written (queueing, DNS, TCP, TLS)
  unsigned inactivityMs = 30000;  // with no byte moving either way after that
  unsigned totalMs = 0;           // the whole exchange, body included (catches a slow drip)
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<HttpBody> body;
  size_t maxBodyBytes = 64u << 20;  // bodies read into memory are capped
  CancelScope::Token cancel;        // cancelling it aborts the request
  std::optional<HttpLimits> limits;  // none: the client's
  // POST and PATCH normally get a fresh connection, since libsoup resends a request whose kept-alive
  // connection turns out closed. Set this when a resend is harmless (an update, or a create whose
  // record id is in the body, which a second time fails instead of duplicating).
  bool reuseConnection = false;
};

struct HttpResponse {
  int status = 0;
  std::string reason;
  Headers headers;
  std::string body;  // raw bytes
  std::string url;   // where the answer came from, after any redirects

  std::string header(std::string_view name) const { return findHeader(headers, name); }
  // The body as UTF-8 text, by the rule of bodyText().
  std::string text() const;
};

class HttpError : public std::runtime_error {
 public:
  enum class Kind { Transport, Cancelled, TimedOut, TooLarge };
  explicit HttpError(std::string message, Kind kind = Kind::Transport)
      : std::runtime_error(std::move(message)), _kind(kind) {}
  Kind kind() const { return _kind; }
  bool cancelled() const { return _kind == Kind::Cancelled; }
  bool timedOut() const { return _kind == Kind::TimedOut; }

 private:
  Kind _kind;
};

// A request ended by its scope's cancellation.
class HttpCancelled : public HttpError, public Cancellation {
 public:
  explicit HttpCancelled(std::string message) : HttpError(std::move(message), Kind::Cancelled) {}
};

// Decodes `bytes` from `charset` to UTF-8; invalid sequences become U+FFFD.
std::string decodeText(const std::string& bytes, const std::string& charset);
// The charset parameter of a Content-Type value, lower-cased; "" when none.
std::string charsetOf(const std::string& contentType);
// A body as UTF-8 text. A charset named in `contentType` that iconv knows decides; without one
// (or with an unknown one), bytes that are valid UTF-8 are read as UTF-8 (JSON is UTF-8, and most
// servers name no charset for it), anything else as Latin-1. A UTF-8 byte-order mark is dropped;
// a UTF-16 one (FF FE or FE FF) reads the rest as UTF-16 of that byte order.
std::string bodyText(const std::string& bytes, const std::string& contentType);

// Where a streamed download's body goes, and what it reports.
struct DownloadStart {
  int status = 0;       // 200, or 206 when the server resumed at `offset`
  int64_t offset = 0;   // where the body's first byte belongs
  int64_t total = -1;   // the whole resource's size; -1 when unknown
  Headers headers;
};
struct DownloadTarget {
  // Called once a 200 or 206 answer's headers are in; returns the stream to append the body to
  // (a new reference, or null to stop). On a 200 to a resumed request, start over at byte 0.
  std::function<GOutputStream*(const DownloadStart&)> open;
  // Bytes of the resource held so far (offset included) and its size (-1 unknown), per chunk.
  std::function<void(int64_t received, int64_t total)> progress;
  int64_t resumeFrom = 0;  // > 0: ask for the rest from this byte ("Range")
  std::string ifRange;     // the validator (ETag or Last-Modified) the held bytes came with
};
struct DownloadResult {
  int status = 0;
  std::string reason;
  Headers headers;
  int64_t offset = 0;   // as in DownloadStart; 0 when nothing was written
  int64_t written = 0;  // bytes appended to the stream
  int64_t total = -1;
  // The sink was opened and the body ran to its end.
  bool complete = false;
  std::string header(std::string_view name) const { return findHeader(headers, name); }
};

class HttpClient {
 public:
  struct Options {
    unsigned maxConns = 64;
    unsigned maxConnsPerHost = 32;
    unsigned idleTimeoutS = 60;
    HttpLimits limits;
  };
  HttpClient() : HttpClient(Options{}) {}
  explicit HttpClient(Options options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  Task<HttpResponse> send(HttpRequest request);

  Task<HttpResponse> get(std::string url, Headers headers = {}, CancelScope::Token cancel = {});
  Task<HttpResponse> head(std::string url, Headers headers = {}, CancelScope::Token cancel = {});
  Task<HttpResponse> post(std::string url, HttpBody body, Headers headers = {}, CancelScope::Token cancel = {});

  // Streams the body chunk by chunk into the target's stream, without content decoding (so byte
  // ranges mean the bytes sent). A status other than 200/206 writes nothing and is returned as is;
  // transport failures, limits and cancellation throw HttpError, with what was written so far
  // already in the stream.
  Task<DownloadResult> download(HttpRequest request, DownloadTarget target);

  const HttpLimits& limits() const { return _options.limits; }
  void setLimits(HttpLimits limits) { _options.limits = limits; }
  const Options& options() const { return _options; }

  // One client for the process's plain requests.
  static HttpClient& shared();

 private:
  Options _options;
  SoupSession* _session;
};


}  // namespace korvel
