/*
 * Serves the engine over HTTP on the IPv4 loopback address, with JSON answers and byte-range
 * streaming of single files. Each request passes handle, which checks the Host header and turns
 * exceptions into a 500, and then route, which picks the action from the path parts and the
 * method. The hash is normalised and looked up before any action on a torrent, so those branches
 * can rely on a known one. Most answers are set before the handler returns; a torrent without
 * metadata pauses its message until the engine calls back or a timer runs out, and stream bodies
 * are handed to startStreamReply.
 */
#include "torrentd/http_api.h"

#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <stdexcept>

#include "torrentd/stats_document.h"
#include "torrentd/stream_reply.h"

namespace korvel::torrentd {
namespace {

using nlohmann::json;

// 65536 bytes; a magnet body of exactly that size still passes.
constexpr size_t kMaxBody = 64 << 10;

void reply(SoupServerMessage* msg, int status, const json& doc) {
  std::string text = doc.dump();
  // SOUP_MEMORY_COPY is needed because `text` is gone when this returns, before the response is
  // sent.
  soup_server_message_set_status(msg, guint(status), nullptr);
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
  // An empty body may have a null data pointer, which std::string must not be given.
  std::string out(data ? data : "", size);
  g_bytes_unref(bytes);
  return out;
}

// Starts after the leading slash: "/torrents/ab/start" gives "torrents", "ab", "start". A trailing
// slash adds an empty last part, so "/torrents/" has two parts and fails as a bad hash instead of
// adding a magnet.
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

// The caller must have checked that the metadata is in, since `info` is used without a test. The
// order of the files gives the indices that streaming and update_only_files take.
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
// None means there is no range to honour, including malformed ones, and the whole file is sent.
// For a size of 1000, "bytes=200-299" gives 200 to 299, "bytes=990-2000" is cut to 990 to 999,
// "bytes=-300" gives 700 to 999, and "bytes=1000-" is unsatisfiable. `first` and `last` are
// written only for Satisfiable.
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
    // Eighteen digits always fit in 64 bits, so stoll cannot throw on them.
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
    // A suffix longer than the file means all of it: 2000 from 1000 bytes would start at -1000 and
    // is raised to 0.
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

}  // namespace

bool isLoopbackHost(const char* host) {
  if (!host) return false;
  std::string h = host;
  std::string name;
  if (!h.empty() && h[0] == '[') {
    size_t close = h.find(']');
    if (close == std::string::npos) return false;
    // The brackets stay in the name and the rest starts after them, so the colons within an IPv6
    // address are not taken for the port separator.
    name = h.substr(0, close + 1);
    h = h.substr(close + 1);
  } else {
    size_t colon = h.find(':');
    name = h.substr(0, colon);
    h = colon == std::string::npos ? "" : h.substr(colon);
  }
  if (!h.empty()) {
    // What is left must be a colon and one to five digits.
    if (h[0] != ':' || h.size() < 2 || h.size() > 6) return false;
    for (size_t i = 1; i < h.size(); ++i)
      if (h[i] < '0' || h[i] > '9') return false;
  }
  for (char& c : name) c = g_ascii_tolower(c);
  return name == "127.0.0.1" || name == "localhost" || name == "[::1]";
}

HttpApi::HttpApi(Engine& engine, unsigned metadataWaitMs)
    : _engine(engine), _metadataWaitMs(metadataWaitMs), _server(soup_server_new("server-header", "korvel-torrentd", nullptr)) {
  // A null path makes this the default handler, so unknown paths also reach route and get a JSON
  // 404.
  soup_server_add_handler(_server, nullptr, &HttpApi::handle, this, nullptr);
}

HttpApi::~HttpApi() {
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
  // Port 0 lets the system choose a free port, so the real number is read back from the server.
  // The list and its URIs belong to the caller and are freed here.
  GSList* uris = soup_server_get_uris(_server);
  unsigned got = uris ? unsigned(g_uri_get_port(static_cast<GUri*>(uris->data))) : port;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return got;
}

void HttpApi::handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  if (!isLoopbackHost(soup_message_headers_get_one(headers, "Host")))
    return fail(msg, 403, "forbidden_host", "This engine answers only requests addressed to the loopback host");
  try {
    static_cast<HttpApi*>(self)->route(msg, path ? path : "/");
  } catch (const std::exception& e) {
    fail(msg, 500, "internal", e.what());
  }
}

void HttpApi::route(SoupServerMessage* msg, const std::string& path) {
  std::string method = soup_server_message_get_method(msg);
  auto parts = split(path);
  if (parts.empty() || parts[0] != "torrents") return fail(msg, 404, "not_found", "No such path");

  if (parts.size() == 1) {
    if (method != "POST") return fail(msg, 405, "method_not_allowed", "POST a magnet link");
    std::string body = requestBody(msg);
    if (body.size() > kMaxBody) return fail(msg, 413, "too_large", "The link is too long");
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r' || body.back() == ' ')) body.pop_back();
    // Caught here so that a bad link is a 400 for the client and not handle's 500.
    try {
      std::string key = _engine.addMagnet(body);
      return reply(msg, 200, {{"info_hash", key}});
    } catch (const std::exception& e) {
      return fail(msg, 400, "bad_magnet", e.what());
    }
  }

  // Brings upper-case and base32 spellings to the engine's key form, so all of them find the same
  // torrent.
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
    // The extra reference keeps the message alive while it is paused; finish releases it after the
    // answer. The state is shared because both the timer and the engine's waiter hold it, and
    // either may outlast the other.
    auto wait = std::make_shared<Wait>(Wait{SOUP_SERVER_MESSAGE(g_object_ref(msg))});
    soup_server_message_pause(msg);
    std::string k = *key;
    auto finish = [this, wait, k](bool gotIt) {
      // Whichever comes first answers. After a timeout the engine still holds its callback, and
      // metadata arriving later ends here without touching the released message.
      if (wait->answered) return;
      wait->answered = true;
      // Only the metadata path removes the timer; on a timeout the source ends itself by returning
      // G_SOURCE_REMOVE.
      if (wait->timer && gotIt) g_source_remove(wait->timer);
      // Looked up again, because the torrent may have been dropped for the disk cap during the
      // wait.
      auto h = _engine.find(k);
      if (gotIt && h && h->torrent_file()) reply(wait->msg, 200, details(k, *h));
      else fail(wait->msg, 504, "metadata_timeout", "No peer has sent the torrent's file list yet");
      soup_server_message_unpause(wait->msg);
      g_object_unref(wait->msg);
    };
    // Lives on the heap for the C callback; the destroy notify deletes it whether the timer fires
    // or is removed.
    auto* timeoutFn = new std::function<void()>([finish] { finish(false); });
    wait->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, _metadataWaitMs, +[](gpointer p) -> gboolean {
      (*static_cast<std::function<void()>*>(p))();
      return G_SOURCE_REMOVE;
    }, timeoutFn, +[](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    // Comes after the timer is set, because whenMetadata may call finish at once, and finish needs
    // the timer's id to remove it.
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
    // With exceptions off, text that is not JSON gives a discarded value, which fails is_object
    // and gets the 400 below instead of handle's 500.
    json doc = json::parse(body.size() <= kMaxBody ? body : "", nullptr, false);
    if (!doc.is_object() || !doc.contains("only_files") || !doc["only_files"].is_array())
      return fail(msg, 400, "bad_request", "Expected {\"only_files\": [index, ...]}");
    // All entries are checked before the engine is told, so one wrong entry leaves the earlier
    // choice as it was.
    std::vector<int> indices;
    for (auto& v : doc["only_files"]) {
      if (!v.is_number_integer()) return fail(msg, 400, "bad_request", "A file index is a whole number");
      indices.push_back(v.get<int>());
    }
    _engine.onlyFiles(*key, indices);
    return reply(msg, 200, {{"ok", true}});
  }
  if (parts.size() == 4 && parts[2] == "stats" && parts[3] == "v1" && method == "GET")
    return reply(msg, 200, statsDocument(_engine, *key, *handle));
  if (parts.size() == 4 && parts[2] == "stream" && (method == "GET" || method == "HEAD")) {
    auto info = handle->torrent_file();
    if (!info) return fail(msg, 409, "no_metadata", "The torrent's file list is not here yet");
    const std::string& text = parts[3];
    // At most nine digits, so the largest value, 999999999, fits an int and stoi cannot throw. The
    // sign is excluded as well, leaving only the upper bound to check.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
      return fail(msg, 400, "bad_file_index", "A file index is a whole number");
    int index = std::stoi(text);
    if (index >= info->files().num_files()) return fail(msg, 404, "file_not_found", "No such file in the torrent");
    int64_t size = info->files().file_size(lt::file_index_t(index));
    std::string fileName = info->files().file_path(lt::file_index_t(index));
    SoupMessageHeaders* out = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(out, "Accept-Ranges", "bytes");
    // The whole file, kept when there is no usable Range header.
    int64_t first = 0, last = size - 1;
    auto kind = parseRange(soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "Range"),
                           size, first, last);
    if (kind == RangeKind::Unsatisfiable) {
      // The star form tells the client the real size, so it can ask again within it.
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
    // Both ends are included: 200 to 299 is 100 bytes.
    soup_message_headers_set_content_length(out, size == 0 ? 0 : last - first + 1);
    // HEAD gets the same headers as GET but leaves a paused torrent paused.
    if (method == "HEAD" || size == 0) return;
    // A torrent restored from disk or paused by a client would fetch no pieces for the stream, so
    // it is started first. This also renews its last use for the disk cap.
    _engine.start(*key);
    return startStreamReply(_engine, msg, *key, index, first, last);
  }
  fail(msg, 404, "not_found", "No such path");
}

}  // namespace korvel::torrentd
