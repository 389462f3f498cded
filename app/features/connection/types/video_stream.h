#pragma once
// The streams an add-on offers for one item.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json/json_fields.h"

namespace korvel {

struct VideoStream {
  std::optional<std::string> name;   // short label, often the add-on's or the quality's name
  std::optional<std::string> title;  // longer label
  std::optional<std::string> url;    // direct media URL
  std::optional<std::string> externalUrl;  // a page to open in the browser (the add-on's own player, a shop)
  Json behaviorHints;                // an object kept as it is; null when absent
  std::optional<std::string> infoHash;
  std::optional<std::string> description;
  std::optional<int64_t> fileIdx;                    // the file of a torrent to play
  std::optional<std::vector<std::string>> sources;  // a torrent's peer sources ("tracker:…", "dht:…")
  Json subtitles;                                    // the stream's own subtitle list as sent; null when absent

  // Never fails for an object: a field of the wrong kind reads as absent.
  static VideoStream fromJson(const Json& json);
  OrderedJson toJson() const;
  bool operator==(const VideoStream&) const = default;

  // From the hints: the name of the file behind the stream ("filename").
  std::optional<std::string> fileName() const;
  // From the hints: the headers a player must send for the URL ("proxyHeaders"."request"),
  // only those that are safe to put on a request line.
  std::vector<std::pair<std::string, std::string>> requestHeaders() const;
};

// A stream answer: {"streams": [...]}; the list itself is required, and a stream that is not an
// object is left out.
struct StreamResponse {
  std::vector<VideoStream> streams;
  std::vector<std::string> leftOut;  // not on the wire: a line for each stream left out

  static StreamResponse fromJson(const Json& json);
  // Reads a document that is dropped afterwards, moving its texts out rather than copying.
  static StreamResponse fromJson(Json&& json);
  OrderedJson toJson() const;
  bool operator==(const StreamResponse&) const = default;
};

}  // namespace korvel
