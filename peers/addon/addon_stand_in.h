#pragma once
// An add-on on 127.0.0.1, served by SoupServer on the GLib default main context. Each test
// configures the documents it answers with, and reads back the requests it saw, in order.
#include <glib.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/http_client.h"

namespace korvel::peers {

struct Reply {
  // Answered (after the latency), never answered, dripped a byte at a time, or cut off mid-answer.
  enum class Mode { Answer, Hang, Drip, Drop };
  int status = 200;
  std::string body;  // raw bytes, sent as they are
  std::string contentType = "application/json; charset=utf-8";
  unsigned latencyMs = 0;
  Headers headers = {};
  Mode mode = Mode::Answer;
  unsigned dripEveryMs = 1000;

  static Reply json(const nlohmann::json& doc, int status = 200, unsigned latencyMs = 0);
  // The document written as Latin-1 bytes; `withCharset` names the charset in Content-Type.
  static Reply latin1Json(const nlohmann::json& doc, bool withCharset, int status = 200);
  static Reply hang() { return Reply{.mode = Mode::Hang}; }
  static Reply drip(unsigned everyMs) { return Reply{.mode = Mode::Drip, .dripEveryMs = everyMs}; }
  static Reply drop() { return Reply{.mode = Mode::Drop}; }
};

struct SeenRequest {
  std::string method;
  std::string path;   // as sent, still percent-encoded
  std::string query;  // "" when none
  Headers headers;
  gint64 atUs = 0;    // monotonic clock when it arrived
  std::string body;   // the request's body as sent
};

// UTF-8 text to Latin-1 bytes; characters above U+00FF become '?'.
std::string toLatin1(const std::string& utf8);

class AddonStandIn {
 public:
  using Handler = std::function<std::optional<Reply>(const SeenRequest&)>;

  // Port 0 takes a free one.
  explicit AddonStandIn(unsigned port = 0);
  ~AddonStandIn();
  AddonStandIn(const AddonStandIn&) = delete;
  AddonStandIn& operator=(const AddonStandIn&) = delete;

  unsigned port() const;
  std::string baseUrl() const;      // "http://127.0.0.1:PORT"
  std::string manifestUrl() const;  // baseUrl() + "/manifest.json"

  // Serves `manifest` at /manifest.json.
  void setManifest(const nlohmann::json& manifest, unsigned latencyMs = 0);
  // Exact path match on the path as sent (percent-encoded), without the query.
  void reply(const std::string& path, Reply reply);
  void replyJson(const std::string& path, const nlohmann::json& doc, int status = 200, unsigned latencyMs = 0);
  // Serves a file from disk at `path`, honouring single byte ranges (206 / 416).
  void serveFile(const std::string& path, const std::string& filePath, const std::string& contentType);
  // Serves the catalog `type`/`id` of `total` items (ids idPrefix + "0", "1", ...; type `type`;
  // names "Item 0", ...) at /catalog/{type}/{id}[/{extra}].json: `pageSize` items from the
  // "skip" extra, or from the first item whatever the skip, as some add-ons do.
  void serveCatalog(const std::string& type, const std::string& id, size_t total, size_t pageSize,
                    bool ignoresSkip = false, const std::string& idPrefix = "tt");
  // Asked when no exact path matches; no fallback or an empty answer gives 404.
  void setFallback(Handler handler);
  // Added to every reply's own latency.
  void setLatency(unsigned ms);

  // Requests per connection before the stand-in closes it (default 1: every answer closes).
  void setRequestsPerConnection(unsigned n);
  size_t connectionsSeen() const;
  // Requests held now (delayed, hung or dripping).
  size_t held() const;

  std::vector<SeenRequest> requests() const;
  std::vector<std::string> paths() const;
  size_t count(const std::string& path) const;
  void clearRequests();

 private:
  struct State;
  std::shared_ptr<State> _state;
};

}  // namespace korvel::peers
