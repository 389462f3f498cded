/*
 * Runs an HTTP server on loopback that plays an add-on with canned replies, generated catalog
 * pages and files from disk. The setters fill the maps in State; each request is logged there
 * first and then matched by raw path against files, fixed replies, catalogs and the fallback, with
 * 404 as the last resort. Files are answered at once, while the other answers go through
 * ReplyGate, which delays, hangs, drips or drops them. Routes are looked up per request, so they
 * can be changed while the server runs. Nothing is locked, so setters and request handling must
 * not run at the same time.
 */
#include <algorithm>
#include "peers/addon/addon_stand_in.h"

#include "peers/common/loopback_listen.h"
#include "peers/common/reply_gate.h"

#include <libsoup/soup.h>

#include <cstdlib>
#include <stdexcept>

namespace korvel::peers {

namespace {

// Only the path is kept; the file is opened anew for each request, so it may be created after the
// route is registered.
struct FileRoute {
  std::string filePath;
  std::string contentType;
};

struct CatalogRoute {
  std::string type;
  size_t total, pageSize;
  bool ignoresSkip;
  std::string idPrefix;

  // Builds the page for the extra part of the path. With total 250 and pageSize 100, "skip=200"
  // gives items 200 to 249, and "skip=300" gives an empty metas list, still with status 200.
  Reply page(const std::string& extra) const {
    size_t skip = 0;
    if (!ignoresSkip) {
      // "genre=Drama&skip=100": the offset is the skip pair's value.
      for (size_t at = 0; at < extra.size();) {
        size_t end = extra.find('&', at);
        std::string pair = extra.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // A value that is not a number reads as 0, which gives the first page; if skip occurs
        // twice, the last one counts.
        if (pair.rfind("skip=", 0) == 0) skip = std::strtoul(pair.c_str() + 5, nullptr, 10);
        if (end == std::string::npos) break;
        at = end + 1;
      }
    }
    nlohmann::json metas = nlohmann::json::array();
    for (size_t i = skip; i < total && i < skip + pageSize; ++i)
      metas.push_back({{"id", idPrefix + std::to_string(i)}, {"type", type}, {"name", "Item " + std::to_string(i)}});
    return Reply::json({{"metas", metas}});
  }
};

}  // namespace

// The server's handler holds a plain pointer to this object, so it must stay at one address until
// the server is disconnected.
struct AddonStandIn::State {
  SoupServer* server = nullptr;
  unsigned port = 0;
  unsigned latencyMs = 0;
  std::map<std::string, Reply> replies;
  std::map<std::string, FileRoute> files;
  std::map<std::string, CatalogRoute> catalogs;  // by "/catalog/{type}/{id}"
  Handler fallback;
  std::vector<SeenRequest> seen;
  std::unique_ptr<ReplyGate> gate;

  static void onRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer p) {
    static_cast<State*>(p)->handle(msg, path);
  }

  // Logs the request, then picks exactly one answer; the order of the lookups decides which route
  // wins when several match.
  void handle(SoupServerMessage* msg, const char* decodedPath) {
    SeenRequest req;
    req.method = soup_server_message_get_method(msg);
    GUri* uri = soup_server_message_get_uri(msg);
    const char* rawPath = g_uri_get_path(uri);
    // The path as sent, with its percent-encoding, is what routes are matched against and what
    // tests see.
    req.path = rawPath ? rawPath : decodedPath;
    // The query is kept apart from the path, so "/manifest.json?a=1" still matches the
    // "/manifest.json" route.
    if (const char* q = g_uri_get_query(uri)) req.query = q;
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, soup_server_message_get_request_headers(msg));
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value)) req.headers.emplace_back(name, value);
    // Arrival time, taken before any latency. It is on the g_get_monotonic_time clock, so a caller
    // in the same process can subtract its own start time.
    req.atUs = g_get_monotonic_time();
    if (GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg))) {
      gsize size = 0;
      const char* data = static_cast<const char*>(g_bytes_get_data(body, &size));
      // An empty body can give a null pointer, which assign must not get.
      if (data) req.body.assign(data, size);
      g_bytes_unref(body);
    }
    // Logged before a route is chosen, so requests that end in a 404, a hang or a drop are counted
    // too. It is a copy because the fallback still needs req.
    seen.push_back(req);

    // Files skip the gate's delay and the reply modes, so neither setLatency nor Reply::mode
    // affects them.
    if (auto f = files.find(req.path); f != files.end()) {
      serveFileNow(msg, f->second);
      return;
    }
    std::optional<Reply> reply;
    if (auto r = replies.find(req.path); r != replies.end()) reply = r->second;
    else if (auto c = catalogPage(req.path)) reply = c;
    else if (fallback) reply = fallback(req);
    // This 404 also passes through the gate below and so waits for the server-wide latency.
    if (!reply) reply = Reply{404, "Not found", "text/plain; charset=utf-8"};

    // Hang, Drip and Drop leave here, so the latencies apply to Answer alone.
    switch (reply->mode) {
      case Reply::Mode::Hang: return gate->hang(msg);
      case Reply::Mode::Drip: return gate->drip(msg, reply->dripEveryMs);
      case Reply::Mode::Drop: return ReplyGate::dropMidReply(msg);
      case Reply::Mode::Answer: break;
    }
    // The two delays add up: a reply of 200 ms on a server set to 50 ms waits 250 ms. The closure
    // owns the reply, as the local one is gone by the time it is sent.
    gate->later(msg, reply->latencyMs + latencyMs, [r = std::move(*reply)](SoupServerMessage* m) { apply(m, r); });
  }

  // Finds the catalog for a path with or without an extra part. "/catalog/movie/top/skip=100.json"
  // loses ".json", has no exact match, and is cut at its last slash into the key
  // "/catalog/movie/top" and the extra "skip=100".
  std::optional<Reply> catalogPage(const std::string& path) const {
    const std::string suffix = ".json";
    // The length is tested first, because the subtraction would wrap around for a path shorter
    // than ".json".
    if (path.size() < suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
      return std::nullopt;
    std::string stem = path.substr(0, path.size() - suffix.size());
    if (auto c = catalogs.find(stem); c != catalogs.end()) return c->second.page("");
    size_t slash = stem.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    if (auto c = catalogs.find(stem.substr(0, slash)); c != catalogs.end()) return c->second.page(stem.substr(slash + 1));
    return std::nullopt;
  }

  static void apply(SoupServerMessage* msg, const Reply& reply) {
    auto* headers = soup_server_message_get_response_headers(msg);
    // Custom headers go in before set_response, which then sets Content-Type, so reply.contentType
    // wins over a header of that name.
    for (const auto& [k, v] : reply.headers) soup_message_headers_replace(headers, k.c_str(), v.c_str());
    soup_server_message_set_status(msg, guint(reply.status), nullptr);
    // The body is copied because libsoup may write it after the reply is gone.
    soup_server_message_set_response(msg, reply.contentType.c_str(), SOUP_MEMORY_COPY, reply.body.data(),
                                     reply.body.size());
    // A reply that asked for chunked encoding is sent as one chunk.
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CHUNKED)
      soup_message_body_complete(soup_server_message_get_response_body(msg));
  }

  // Answers a whole file or one byte range of it from a memory mapping; a file that cannot be
  // opened gives 404.
  static void serveFileNow(SoupServerMessage* msg, const FileRoute& route) {
    GError* err = nullptr;
    GMappedFile* mapped = g_mapped_file_new(route.filePath.c_str(), FALSE, &err);
    if (!mapped) {
      g_clear_error(&err);
      apply(msg, Reply{404, "Not found", "text/plain; charset=utf-8"});
      return;
    }
    GBytes* all = g_mapped_file_get_bytes(mapped);
    // The bytes hold their own reference to the mapping, so the data stays valid after this.
    g_mapped_file_unref(mapped);
    goffset total = goffset(g_bytes_get_size(all));
    auto* reqHeaders = soup_server_message_get_request_headers(msg);
    auto* resHeaders = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(resHeaders, "Accept-Ranges", "bytes");
    soup_message_headers_set_content_type(resHeaders, route.contentType.c_str(), nullptr);

    GBytes* part = nullptr;
    if (soup_message_headers_get_one(reqHeaders, "Range")) {
      SoupRange* ranges = nullptr;
      int n = 0;
      bool ok = soup_message_headers_get_ranges(reqHeaders, total, &ranges, &n) && n >= 1;
      // libsoup accepts a start past the end; that range cannot be satisfied.
      if (ok && (ranges[0].start >= total || ranges[0].start > ranges[0].end)) {
        soup_message_headers_free_ranges(reqHeaders, ranges);
        ok = false;
      }
      if (!ok) {
        soup_server_message_set_status(msg, SOUP_STATUS_REQUESTED_RANGE_NOT_SATISFIABLE, nullptr);
        std::string cr = "bytes */" + std::to_string(total);
        soup_message_headers_replace(resHeaders, "Content-Range", cr.c_str());
        soup_message_headers_set_content_length(resHeaders, 0);
        g_bytes_unref(all);
        return;
      }
      // One range is all a player asks for; further ranges are ignored.
      // A range past the end ends at the last byte (RFC 9110 14.1.2).
      goffset start = ranges[0].start, end = std::min<goffset>(ranges[0].end, total - 1);
      soup_message_headers_free_ranges(reqHeaders, ranges);
      // Both ends are inclusive, hence the + 1: "bytes=0-0" is one byte, and 900-1999 of a
      // 1000-byte file becomes 900-999, 100 bytes. The slice shares the mapping instead of copying
      // it.
      part = g_bytes_new_from_bytes(all, gsize(start), gsize(end - start + 1));
      soup_server_message_set_status(msg, SOUP_STATUS_PARTIAL_CONTENT, nullptr);
      soup_message_headers_set_content_range(resHeaders, start, end, total);
    } else {
      // An extra reference, so that the two unrefs at the end are right for both branches.
      part = g_bytes_ref(all);
      soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
    }
    // Set for HEAD as well, which reports the length a GET would have but gets no body.
    soup_message_headers_set_content_length(resHeaders, goffset(g_bytes_get_size(part)));
    if (g_strcmp0(soup_server_message_get_method(msg), "HEAD") != 0)
      soup_message_body_append_bytes(soup_server_message_get_response_body(msg), part);
    g_bytes_unref(part);
    g_bytes_unref(all);
  }
};

Reply Reply::json(const nlohmann::json& doc, int status, unsigned latencyMs) {
  return Reply{status, doc.dump(), "application/json; charset=utf-8", latencyMs};
}

Reply Reply::latin1Json(const nlohmann::json& doc, bool withCharset, int status) {
  // Non-ASCII characters must stay unescaped in the dump, or toLatin1 would have nothing to
  // convert; strict makes invalid UTF-8 throw.
  return Reply{status, toLatin1(doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict)),
               withCharset ? "application/json; charset=iso-8859-1" : "application/json"};
}

// Maps each code point below 256 to one byte and the others to '?': U+00E9 becomes the byte E9,
// U+20AC a '?'. Reading stops at the first NUL byte.
std::string toLatin1(const std::string& utf8) {
  std::string out;
  for (const char* p = utf8.c_str(); *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char_validated(p, -1);
    // The two values stand for an invalid and an incomplete sequence.
    if (c == gunichar(-1) || c == gunichar(-2)) throw std::invalid_argument("toLatin1: text is not UTF-8");
    out.push_back(c < 256 ? char(c) : '?');
  }
  return out;
}

AddonStandIn::AddonStandIn(unsigned port) : _state(std::make_shared<State>()) {
  // Raw paths: tests check how the client encoded each id.
  _state->server = soup_server_new("server-header", "korvel-addon-stand-in", "raw-paths", TRUE, nullptr);
  soup_server_add_handler(_state->server, nullptr, &State::onRequest, _state.get(), nullptr);
  _state->port = listenOnLoopback(_state->server, port, "AddonStandIn");
  _state->gate = std::make_unique<ReplyGate>(_state->server);
}

AddonStandIn::~AddonStandIn() {
  // The gate works on the server, so it goes while the server still exists; State itself outlives
  // both, as the handler points to it.
  _state->gate.reset();
  soup_server_disconnect(_state->server);
  g_object_unref(_state->server);
}

unsigned AddonStandIn::port() const { return _state->port; }
std::string AddonStandIn::baseUrl() const { return "http://127.0.0.1:" + std::to_string(_state->port); }
std::string AddonStandIn::manifestUrl() const { return baseUrl() + "/manifest.json"; }

void AddonStandIn::setManifest(const nlohmann::json& manifest, unsigned latencyMs) {
  reply("/manifest.json", Reply::json(manifest, 200, latencyMs));
}

// A second reply for the same path replaces the first.
void AddonStandIn::reply(const std::string& path, Reply r) { _state->replies[path] = std::move(r); }

void AddonStandIn::replyJson(const std::string& path, const nlohmann::json& doc, int status, unsigned latencyMs) {
  reply(path, Reply::json(doc, status, latencyMs));
}

void AddonStandIn::serveFile(const std::string& path, const std::string& filePath, const std::string& contentType) {
  _state->files[path] = FileRoute{filePath, contentType};
}

void AddonStandIn::serveCatalog(const std::string& type, const std::string& id, size_t total, size_t pageSize,
                                bool ignoresSkip, const std::string& idPrefix) {
  // The key has no ".json", since catalogPage strips it before the lookup. Type and id must be
  // given as they appear encoded in the raw path.
  _state->catalogs["/catalog/" + type + "/" + id] = CatalogRoute{type, total, pageSize, ignoresSkip, idPrefix};
}

void AddonStandIn::setFallback(Handler handler) { _state->fallback = std::move(handler); }
// Read as each request is handled, so a change does not touch replies already waiting.
void AddonStandIn::setLatency(unsigned ms) { _state->latencyMs = ms; }

void AddonStandIn::setRequestsPerConnection(unsigned n) { _state->gate->setRequestsPerConnection(n); }
size_t AddonStandIn::connectionsSeen() const { return _state->gate->connectionsSeen(); }
size_t AddonStandIn::held() const { return _state->gate->held(); }

// A copy, so later requests or clearRequests leave the caller's list unchanged.
std::vector<SeenRequest> AddonStandIn::requests() const { return _state->seen; }

std::vector<std::string> AddonStandIn::paths() const {
  std::vector<std::string> out;
  for (const auto& r : _state->seen) out.push_back(r.path);
  return out;
}

// Compares the whole raw path without the query, so requests that differ only in their query count
// together.
size_t AddonStandIn::count(const std::string& path) const {
  size_t n = 0;
  for (const auto& r : _state->seen) n += r.path == path;
  return n;
}

// Empties the log alone; routes, latency and open connections stay as they are.
void AddonStandIn::clearRequests() { _state->seen.clear(); }

}  // namespace korvel::peers
