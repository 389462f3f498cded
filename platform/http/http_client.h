#pragma once
// HTTP on libsoup-3 as coroutines. A status >= 400 is an answer, not a failure; only transport
// failures (and an over-size body) throw HttpError. No time limit of its own.
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/task.h"

typedef struct _SoupSession SoupSession;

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

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<HttpBody> body;
  size_t maxBodyBytes = 64u << 20;  // bodies read into memory are capped
};

struct HttpResponse {
  int status = 0;
  std::string reason;
  Headers headers;
  std::string body;  // raw bytes

  std::string header(std::string_view name) const { return findHeader(headers, name); }
  // The body decoded to UTF-8 by the Content-Type charset, else by `defaultCharset`.
  std::string text(const char* defaultCharset = "utf-8") const;
};

class HttpError : public std::runtime_error {
 public:
  HttpError(std::string message, bool cancelled = false)
      : std::runtime_error(std::move(message)), _cancelled(cancelled) {}
  bool cancelled() const { return _cancelled; }

 private:
  bool _cancelled;
};

// Decodes `bytes` from `charset` to UTF-8; invalid sequences become U+FFFD.
std::string decodeText(const std::string& bytes, const std::string& charset);
// The charset parameter of a Content-Type value, lower-cased; "" when none.
std::string charsetOf(const std::string& contentType);

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  Task<HttpResponse> send(HttpRequest request);

  Task<HttpResponse> get(std::string url, Headers headers = {});
  Task<HttpResponse> head(std::string url, Headers headers = {});
  Task<HttpResponse> post(std::string url, HttpBody body, Headers headers = {});

  // One client for the process's plain requests.
  static HttpClient& shared();

 private:
  SoupSession* _session;
};

}  // namespace korvel
