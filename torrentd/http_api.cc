/*
 * Serves the engine over HTTP on the IPv4 loopback address. Signals connected as each message
 * starts catch oversized bodies while they arrive; a mark on the message then tells handle() to
 * leave it alone. handle() checks host, origin and secret in that order, and route() turns the
 * path into an Engine call, answered with JSON or a file stream. Stream reads skip the secret but
 * pass the other checks. A request for details may stay paused until metadata or a timer ends the
 * wait. listen() has to come before requests, since it sets the port that origins are compared
 * with.
 */
#include "torrentd/http_api.h"

#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "torrentd/access.h"
#include "torrentd/stats_document.h"
#include "torrentd/stream_reply.h"

namespace korvel::torrentd {
namespace {

using nlohmann::json;

// 65536 bytes, applied to the announced length, to the count of a body as it arrives, and again in
// route().
constexpr size_t kMaxBody = 64 << 10;

void reply(SoupServerMessage* msg, int status, const json& doc) {
  std::string text = doc.dump();
  soup_server_message_set_status(msg, guint(status), nullptr);
  // The text ends with this function, so libsoup has to take a copy.
  soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, text.data(), text.size());
}

void fail(SoupServerMessage* msg, int status, const std::string& kind, const std::string& message) {
  reply(msg, status, {{"error_kind", kind}, {"error", message}});
}

std::string requestBody(SoupServerMessage* msg) {
  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  GBytes* bytes = soup_message_body_flatten(body);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // An empty body may come as a null pointer, which std::string must not be given.
  std::string out(data ? data : "", size);
  g_bytes_unref(bytes);
  return out;
}

// Skips the leading slash and keeps empty parts: "/torrents/ab/start" gives three, "/torrents/"
// gives "torrents" and "", and an empty path gives none.
std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 1;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// Needs the metadata, so callers make sure of it first. A file's position in the list is the index
// that only_files and the stream path take.
json details(const std::string& key, const lt::torrent_handle& h) {
  auto info = h.torrent_file();
  json files = json::array();
  const auto& fs = info->files();
  for (lt::file_index_t i(0); i < fs.end_file(); ++i)
    files.push_back({{"name", fs.file_path(i)}, {"length", fs.file_size(i)}});
  return {{"info_hash", key}, {"name", info->name()}, {"files", files}};
}

// "bytes=a-b", "bytes=a-", "bytes=-n": the first range, as [first, last]; false when unsatisfiable.
enum class RangeKind { None, Satisfiable, Unsatisfiable };
// None also covers a header that does not parse, and the caller then sends the whole file. first
// and last are written only for Satisfiable. With size 1000, "bytes=200-" gives 200 to 999,
// "bytes=900-5000" gives 900 to 999, and "bytes=1000-" is unsatisfiable.
RangeKind parseRange(const char* header, int64_t size, int64_t& first, int64_t& last) {
  if (!header) return RangeKind::None;
  std::string h = header;
  if (h.rfind("bytes=", 0) != 0) return RangeKind::None;
  std::string range = h.substr(6);
  if (size_t comma = range.find(','); comma != std::string::npos) range.resize(comma);
  size_t dash = range.find('-');
  if (dash == std::string::npos) return RangeKind::None;
  std::string a = range.substr(0, dash), b = range.substr(dash + 1);
  auto number = [](const std::string& s, int64_t& out) {
    // Eighteen digits at most always fit in 64 bits, so stoll cannot throw.
    if (s.empty() || s.size() > 18) return false;
    for (char c : s)
      if (c < '0' || c > '9') return false;
    out = std::stoll(s);
    return true;
  };
  int64_t x = 0, y = 0;
  if (a.empty()) {
    if (!number(b, y)) return RangeKind::None;
    if (y == 0 || size == 0) return RangeKind::Unsatisfiable;
    // A suffix longer than the file means all of it: "-300" of 1000 bytes starts at 700, "-5000"
    // at 0.
    first = std::max<int64_t>(0, size - y);
    last = size - 1;
    return RangeKind::Satisfiable;
  }
  if (!number(a, x)) return RangeKind::None;
  if (!b.empty() && (!number(b, y) || y < x)) return RangeKind::None;
  if (x >= size) return RangeKind::Unsatisfiable;
  first = x;
  last = b.empty() ? size - 1 : std::min(y, size - 1);
  return RangeKind::Satisfiable;
}

// Reading one value of a header does not show that it was sent twice, so the checks in handle()
// count the lines too. Names match in any case.
int headerCount(SoupMessageHeaders* headers, const char* name) {
  struct Count {
    const char* name;
    int n = 0;
  } count{name};
  soup_message_headers_foreach(headers, +[](const char* n, const char*, gpointer p) {
    auto* c = static_cast<Count*>(p);
    if (g_ascii_strcasecmp(n, c->name) == 0) ++c->n;
  }, &count);
  return count.n;
}

// A body over the cap is refused before it is read: the connection is taken from libsoup, told
// 413 and closed, so nothing more of the body is taken in.
void refuseBody(SoupServerMessage* msg) {
  // The chunk signal can fire again before the idle source runs; the mark lets the connection be
  // taken once.
  if (g_object_get_data(G_OBJECT(msg), "korvel-refused")) return;
  g_object_set_data(G_OBJECT(msg), "korvel-refused", GINT_TO_POINTER(1));
  soup_server_message_pause(msg);
  // Taken from the loop rather than from inside libsoup's signal; the pause holds the message
  // until then.
  g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer p) -> gboolean {
    auto* msg = static_cast<SoupServerMessage*>(p);
    // Once the connection is taken, libsoup no longer answers on it, so the whole response is
    // written by hand.
    GIOStream* io = soup_server_message_steal_connection(msg);
    if (io) {
      std::string body = json{{"error_kind", "too_large"}, {"error", "The request body is too large"}}.dump();
      std::string answer = "HTTP/1.1 413 Content Too Large\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
      GOutputStream* out = g_io_stream_get_output_stream(io);
      g_output_stream_write_all(out, answer.data(), answer.size(), nullptr, nullptr, nullptr);
      g_io_stream_close(io, nullptr, nullptr);
      g_object_unref(io);
    }
    // Gives back the reference taken when the source was added, which kept the message alive until
    // now.
    g_object_unref(msg);
    return G_SOURCE_REMOVE;
  }, g_object_ref(msg), nullptr);
}

// Goes by the shape of the path alone; route() checks the hash and the file index.
bool isStreamRead(const std::string& method, const std::string& path) {
  if (method != "GET" && method != "HEAD") return false;
  auto parts = split(path);
  return parts.size() == 4 && parts[0] == "torrents" && parts[2] == "stream";
}

}  // namespace

// Both IPv6 forms are needed: a Host header carries the brackets, while the host of a parsed URI
// comes without them. The whole name must match.
bool isLoopbackName(const char* host) {
  if (!host) return false;
  std::string name = host;
  for (char& c : name) c = g_ascii_tolower(c);
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]" || name == "::1";
}

// Splits name from port: "localhost:8080" gives "localhost" and ":8080", "[::1]:8080" gives
// "[::1]" and ":8080". A bare "::1" is cut at its first colon and refused, as is a missing header.
bool isLoopbackHost(const char* host) {
  if (!host) return false;
  std::string h = host;
  std::string name;
  if (!h.empty() && h[0] == '[') {
    size_t close = h.find(']');
    if (close == std::string::npos) return false;
    name = h.substr(0, close + 1);
    h = h.substr(close + 1);
  } else {
    size_t colon = h.find(':');
    name = h.substr(0, colon);
    h = colon == std::string::npos ? "" : h.substr(colon);
  }
  if (!h.empty()) {
    // The colon and one to five digits, so "localhost:" fails.
    if (h[0] != ':' || h.size() < 2 || h.size() > 6) return false;
    for (size_t i = 1; i < h.size(); ++i)
      if (h[i] < '0' || h[i] > '9') return false;
  }
  return isLoopbackName(name.c_str());
}

// The engine is held by reference and has to outlive this object.
HttpApi::HttpApi(Engine& engine, std::string secret, unsigned metadataWaitMs)
    : _engine(engine), _secret(std::move(secret)), _metadataWaitMs(metadataWaitMs),
      _server(soup_server_new("server-header", "korvel-torrentd", nullptr)) {
  // A null path registers the handler for every path, so the checks in handle() come before any
  // routing.
  soup_server_add_handler(_server, nullptr, &HttpApi::handle, this, nullptr);
  // This signal comes before the headers are read, early enough to hook them.
  g_signal_connect(_server, "request-started", G_CALLBACK(&HttpApi::requestStarted), this);
}

void HttpApi::requestStarted(SoupServer*, SoupServerMessage* msg, gpointer) {
  g_signal_connect(msg, "got-headers", G_CALLBACK(+[](SoupServerMessage* msg, gpointer) {
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
    // A body of exactly 65536 bytes still passes; one byte more is refused on its announced
    // length.
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
        soup_message_headers_get_content_length(headers) > goffset(kMaxBody))
      refuseBody(msg);
  }), nullptr);
  // A chunked body names no length: it is counted as it comes.
  g_signal_connect(msg, "got-chunk", G_CALLBACK(+[](SoupServerMessage* msg, GBytes*, gpointer) {
    if (soup_server_message_get_request_body(msg)->length > goffset(kMaxBody)) refuseBody(msg);
  }), nullptr);
}

HttpApi::~HttpApi() {
  // Closes the listening socket and the open connections before the reference is given up.
  soup_server_disconnect(_server);
  g_object_unref(_server);
}

unsigned HttpApi::listen(unsigned port) {
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, guint16(port));
  g_object_unref(loopback);
  GError* error = nullptr;
  gboolean ok = soup_server_listen(_server, address, SoupServerListenOptions(0), &error);
  g_object_unref(address);
  if (!ok) {
    std::string message = error->message;
    g_clear_error(&error);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + message);
  }
  // For port 0 the system picks one, so the real port is read back from the server.
  GSList* uris = soup_server_get_uris(_server);
  unsigned got = uris ? unsigned(g_uri_get_port(static_cast<GUri*>(uris->data))) : port;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  // isOwnOrigin() compares with this port, so it must be the one really bound.
  _port = got;
  return got;
}

void HttpApi::handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer p) {
  auto* self = static_cast<HttpApi*>(p);
  // The refusal writes its own answer on the connection, so nothing is set here.
  if (g_object_get_data(G_OBJECT(msg), "korvel-refused")) return;
  // Keep-alive is not worth a socket per client left open: every answer ends its connection.
  soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection", "close");
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  // Only repeated Host lines end here; a request without any goes on to the next check, which
  // refuses a null host with 403.
  if (headerCount(headers, "Host") != 1 && headerCount(headers, "Host") != 0)
    return fail(msg, 400, "bad_host", "A request names one host");
  if (!isLoopbackHost(soup_message_headers_get_one(headers, "Host")))
    return fail(msg, 403, "forbidden_host", "This engine answers only requests addressed to the loopback host");
  // An absolute-form target names its host itself.
  GUri* uri = soup_server_message_get_uri(msg);
  if (!uri || !isLoopbackName(g_uri_get_host(uri)))
    return fail(msg, 400, "bad_host", "The request names another host");
  // What a web page sends: its origin, or the browser's word that it comes from another site.
  const char* origin = soup_message_headers_get_one(headers, "Origin");
  // No Origin at all passes, since programs other than browsers usually send none.
  if (headerCount(headers, "Origin") > 1 || (origin && !isOwnOrigin(origin, self->_port)))
    return fail(msg, 403, "forbidden_origin", "This engine does not answer web pages");
  const char* site = soup_message_headers_get_one(headers, "Sec-Fetch-Site");
  // "same-origin" and "none" pass, and so does a missing header.
  if (site && (g_ascii_strcasecmp(site, "cross-site") == 0 || g_ascii_strcasecmp(site, "same-site") == 0))
    return fail(msg, 403, "forbidden_origin", "This engine does not answer web pages");
  std::string where = path ? path : "/";
  if (!isStreamRead(soup_server_message_get_method(msg), where)) {
    const char* given = soup_message_headers_get_one(headers, kSecretHeader);
    // The null test comes first because sameSecret() takes strings. The header must also appear
    // exactly once.
    if (!given || headerCount(headers, kSecretHeader) != 1 || !sameSecret(given, self->_secret))
      return fail(msg, 403, "forbidden_secret", "This engine answers only the programs that know its secret");
  }
  // Calls on the handle of a torrent that has gone can throw; the exception must not travel up
  // through libsoup's C code.
  try {
    self->route(msg, where);
  } catch (const std::exception& e) {
    fail(msg, 500, "internal", e.what());
  }
}

// The number of parts picks the group of paths. A wrong method on "/torrents" gets 405; below it,
// one that matches no branch falls through to the 404 at the end.
void HttpApi::route(SoupServerMessage* msg, const std::string& path) {
  std::string method = soup_server_message_get_method(msg);
  auto parts = split(path);
  if (parts.empty() || parts[0] != "torrents") return fail(msg, 404, "not_found", "No such path");

  if (parts.size() == 1) {
    if (method != "POST") return fail(msg, 405, "method_not_allowed", "POST a magnet link");
    std::string body = requestBody(msg);
    if (body.size() > kMaxBody) return fail(msg, 413, "too_large", "The link is too long");
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r' || body.back() == ' ')) body.pop_back();
    // addMagnet() throws both for text that is no magnet link and for a torrent the session will
    // not add; both are answered as bad_magnet.
    try {
      std::string key = _engine.addMagnet(body);
      return reply(msg, 200, {{"info_hash", key}});
    } catch (const std::exception& e) {
      return fail(msg, 400, "bad_magnet", e.what());
    }
  }

  // The engine's keys are lower-case hex, so everything below uses this form and not the text from
  // the path.
  auto key = normalHash(parts[1]);
  if (!key) return fail(msg, 400, "bad_info_hash", "An info hash is 40 hexadecimal or 32 base32 characters");
  auto handle = _engine.find(*key);
  if (!handle) return fail(msg, 404, "torrent_not_found", "The engine does not have this torrent");

  if (parts.size() == 2 && method == "GET") {
    if (_engine.hasMetadata(*key)) return reply(msg, 200, details(*key, *handle));
    // Just added by magnet: answer once the peers have sent the file list, or give up in time.
    struct Wait {
      SoupServerMessage* msg;
      guint timer = 0;
      bool answered = false;
    };
    // Shared by the timer and the metadata callback. The reference keeps the paused message alive
    // until one of them has answered.
    auto wait = std::make_shared<Wait>(Wait{SOUP_SERVER_MESSAGE(g_object_ref(msg))});
    soup_server_message_pause(msg);
    std::string k = *key;
    auto finish = [this, wait, k](bool gotIt) {
      // Whichever comes second finds the answer given and must not touch the message, whose
      // reference is already gone.
      if (wait->answered) return;
      wait->answered = true;
      // After a timeout the source ends itself by its return value, so it is removed here only
      // when metadata came first.
      if (wait->timer && gotIt) g_source_remove(wait->timer);
      try {
        // Looked up again, because the torrent may have been dropped during the wait.
        auto h = _engine.find(k);
        if (gotIt && h && h->torrent_file()) reply(wait->msg, 200, details(k, *h));
        else fail(wait->msg, 504, "metadata_timeout", "No peer has sent the torrent's file list yet");
      } catch (const std::exception& e) {
        fail(wait->msg, 500, "internal", e.what());
      }
      // Reached after a failure too, or the client would be left waiting on a paused message.
      soup_server_message_unpause(wait->msg);
      g_object_unref(wait->msg);
    };
    // Owned by the timer source, whose destroy function frees it whether the timer fires or is
    // removed.
    auto* timeoutFn = new std::function<void()>([finish] { finish(false); });
    wait->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, _metadataWaitMs, +[](gpointer p) -> gboolean {
      (*static_cast<std::function<void()>*>(p))();
      return G_SOURCE_REMOVE;
    }, timeoutFn, +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    // Comes after the timer is set, since it may call back at once and finish must then find the
    // timer to remove. If the torrent is dropped, its waiters go with it and the timer still
    // answers.
    _engine.whenMetadata(k, [finish] { finish(true); });
    return;
  }
  if (parts.size() == 3 && method == "POST" && parts[2] == "start") {
    _engine.start(*key);
    return reply(msg, 200, {{"ok", true}});
  }
  if (parts.size() == 3 && method == "POST" && parts[2] == "pause") {
    _engine.pause(*key);
    return reply(msg, 200, {{"ok", true}});
  }
  if (parts.size() == 3 && method == "POST" && parts[2] == "update_only_files") {
    std::string body = requestBody(msg);
    // Parsing without exceptions yields a discarded value for bad text. A body over the cap is
    // parsed as empty, so both end in the 400 below.
    json doc = json::parse(body.size() <= kMaxBody ? body : "", nullptr, false);
    if (!doc.is_object() || !doc.contains("only_files") || !doc["only_files"].is_array())
      return fail(msg, 400, "bad_request", "Expected {\"only_files\": [index, ...]}");
    std::vector<int> indices;
    for (auto& v : doc["only_files"]) {
      if (!v.is_number_integer()) return fail(msg, 400, "bad_request", "A file index is a whole number");
      indices.push_back(v.get<int>());
    }
    // Indices outside the torrent are ignored when applied, and an empty list turns off every
    // file.
    _engine.onlyFiles(*key, indices);
    return reply(msg, 200, {{"ok", true}});
  }
  if (parts.size() == 4 && parts[2] == "stats" && parts[3] == "v1" && method == "GET")
    return reply(msg, 200, statsDocument(_engine, *key, *handle));
  if (parts.size() == 4 && parts[2] == "stream" && (method == "GET" || method == "HEAD")) {
    auto info = handle->torrent_file();
    if (!info) return fail(msg, 409, "no_metadata", "The torrent's file list is not here yet");
    const std::string& text = parts[3];
    // Nine digits at most stay below the limit of int, so stoi cannot throw.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
      return fail(msg, 400, "bad_file_index", "A file index is a whole number");
    int index = std::stoi(text);
    if (index >= info->files().num_files()) return fail(msg, 404, "file_not_found", "No such file in the torrent");
    int64_t size = info->files().file_size(lt::file_index_t(index));
    std::string fileName = info->files().file_path(lt::file_index_t(index));
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(out, "Accept-Ranges", "bytes");
    // Without a usable range the whole file is sent. An empty file makes last -1, hence the tests
    // for size 0 below.
    int64_t first = 0, last = size - 1;
    auto kind = parseRange(soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Range"),
                           size, first, last);
    if (kind == RangeKind::Unsatisfiable) {
      soup_message_headers_replace(out, "Content-Range", ("bytes */" + std::to_string(size)).c_str());
      soup_server_message_set_status(msg, 416, nullptr);
      return;
    }
    soup_message_headers_replace(out, "Content-Type", videoContentType(fileName).c_str());
    if (kind == RangeKind::Satisfiable) {
      soup_server_message_set_status(msg, 206, nullptr);
      std::string range = "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
      soup_message_headers_replace(out, "Content-Range", range.c_str());
    } else {
      soup_server_message_set_status(msg, 200, nullptr);
    }
    // Both ends are included: 200 to 499 is 300 bytes.
    soup_message_headers_set_content_length(out, size == 0 ? 0 : last - first + 1);
    // HEAD ends with the headers set and does not start a paused torrent.
    if (method == "HEAD" || size == 0) return;
    // A paused torrent would not fetch the pieces the reader is about to wait for.
    _engine.start(*key);
    return startStreamReply(_engine, msg, *key, index, first, last);
  }
  fail(msg, 404, "not_found", "No such path");
}

}  // namespace korvel::torrentd
