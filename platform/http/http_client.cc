#include "platform/http/http_client.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cstring>

namespace korvel {

namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return g_ascii_tolower(x) == g_ascii_tolower(y); });
}

std::string takeError(GError* error) {
  std::string msg = error ? error->message : "unknown error";
  return msg;
}

// Awaitable state for one exchange: send, then read the body in chunks up to the cap.
struct Exchange {
  SoupMessage* msg = nullptr;
  GInputStream* stream = nullptr;
  std::coroutine_handle<> waiter;
  std::string body;
  size_t cap = 0;
  std::string error;
  bool cancelled = false;
  bool overflow = false;

  ~Exchange() {
    if (stream) g_object_unref(stream);
    if (msg) g_object_unref(msg);
  }

  void finish() { waiter.resume(); }

  static void onSent(GObject* source, GAsyncResult* res, gpointer p) {
    auto* ex = static_cast<Exchange*>(p);
    GError* err = nullptr;
    ex->stream = soup_session_send_finish(SOUP_SESSION(source), res, &err);
    if (!ex->stream) {
      ex->cancelled = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_CANCELLED);
      ex->error = takeError(err);
      g_clear_error(&err);
      ex->finish();
      return;
    }
    ex->readMore();
  }

  void readMore() {
    g_input_stream_read_bytes_async(stream, 64 * 1024, G_PRIORITY_DEFAULT, nullptr, &Exchange::onRead, this);
  }

  static void onRead(GObject* source, GAsyncResult* res, gpointer p) {
    auto* ex = static_cast<Exchange*>(p);
    GError* err = nullptr;
    GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), res, &err);
    if (!chunk) {
      ex->error = takeError(err);
      g_clear_error(&err);
      ex->finish();
      return;
    }
    gsize n = 0;
    auto* data = static_cast<const char*>(g_bytes_get_data(chunk, &n));
    if (n == 0) {
      g_bytes_unref(chunk);
      ex->finish();
      return;
    }
    if (ex->body.size() + n > ex->cap) {
      g_bytes_unref(chunk);
      ex->overflow = true;
      ex->finish();
      return;
    }
    ex->body.append(data, n);
    g_bytes_unref(chunk);
    ex->readMore();
  }
};

struct ExchangeAwaiter {
  SoupSession* session;
  Exchange* ex;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) {
    ex->waiter = h;
    soup_session_send_async(session, ex->msg, G_PRIORITY_DEFAULT, nullptr, &Exchange::onSent, ex);
  }
  void await_resume() const noexcept {}
};

}  // namespace

std::string findHeader(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return "";
}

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

std::string decodeText(const std::string& bytes, const std::string& charset) {
  std::string cs = charset.empty() ? "utf-8" : charset;
  gchar* lower = g_ascii_strdown(cs.c_str(), -1);
  cs = lower;
  g_free(lower);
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

std::string HttpResponse::text(const char* defaultCharset) const {
  std::string cs = charsetOf(header("Content-Type"));
  return decodeText(body, cs.empty() ? std::string(defaultCharset) : cs);
}

HttpClient::HttpClient() {
  _session = soup_session_new_with_options("timeout", 0u, "idle-timeout", 60u, "max-conns", 64, "max-conns-per-host", 32,
                                           "user-agent", "korvel/1.0", nullptr);
}

HttpClient::~HttpClient() { g_object_unref(_session); }

HttpClient& HttpClient::shared() {
  static HttpClient* client = new HttpClient();  // lives for the process
  return *client;
}

Task<HttpResponse> HttpClient::send(HttpRequest request) {
  GError* err = nullptr;
  GUri* uri = g_uri_parse(request.url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &err);
  if (!uri) {
    std::string msg = "Invalid URL: " + takeError(err);
    g_clear_error(&err);
    throw HttpError(msg);
  }
  auto ex = std::make_unique<Exchange>();
  ex->cap = request.maxBodyBytes;
  ex->msg = soup_message_new_from_uri(request.method.c_str(), uri);
  g_uri_unref(uri);
  SoupMessageHeaders* reqHeaders = soup_message_get_request_headers(ex->msg);
  for (const auto& [k, v] : request.headers) soup_message_headers_replace(reqHeaders, k.c_str(), v.c_str());
  if (request.body) {
    GBytes* bytes = g_bytes_new(request.body->bytes.data(), request.body->bytes.size());
    soup_message_set_request_body_from_bytes(ex->msg, request.body->contentType.c_str(), bytes);
    g_bytes_unref(bytes);
  }

  ExchangeAwaiter exchange{_session, ex.get()};
  co_await exchange;

  if (!ex->error.empty()) throw HttpError(ex->error, ex->cancelled);
  if (ex->overflow) throw HttpError("Response body larger than " + std::to_string(request.maxBodyBytes) + " bytes");
  HttpResponse res;
  res.status = int(soup_message_get_status(ex->msg));
  if (const char* r = soup_message_get_reason_phrase(ex->msg)) res.reason = r;
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, soup_message_get_response_headers(ex->msg));
  const char *name, *value;
  while (soup_message_headers_iter_next(&it, &name, &value)) res.headers.emplace_back(name, value);
  res.body = std::move(ex->body);
  co_return res;
}

Task<HttpResponse> HttpClient::get(std::string url, Headers headers) {
  // Named requests: g++ 12 destroys a braced temporary argument of a coroutine twice.
  HttpRequest request{"GET", std::move(url), std::move(headers), std::nullopt};
  co_return co_await send(std::move(request));
}
Task<HttpResponse> HttpClient::head(std::string url, Headers headers) {
  HttpRequest request{"HEAD", std::move(url), std::move(headers), std::nullopt};
  co_return co_await send(std::move(request));
}
Task<HttpResponse> HttpClient::post(std::string url, HttpBody body, Headers headers) {
  HttpRequest request{"POST", std::move(url), std::move(headers), std::move(body)};
  co_return co_await send(std::move(request));
}

}  // namespace korvel
