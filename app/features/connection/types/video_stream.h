#pragma once
// The streams an add-on offers for one item.
#include <optional>
#include <string>
#include <vector>

#include "platform/json/json_fields.h"

namespace korvel {

struct VideoStream {
  std::optional<std::string> name;   // short label, often the add-on's or the quality's name
  std::optional<std::string> title;  // longer label
  std::optional<std::string> url;    // direct media URL
  Json behaviorHints;                // an object kept as it is; null when absent
  std::optional<std::string> infoHash;
  std::optional<std::string> description;

  static VideoStream fromJson(const Json& json);
  OrderedJson toJson() const;
  bool operator==(const VideoStream&) const = default;
};

// A stream answer: {"streams": [...]}; the list itself is required.
struct StreamResponse {
  std::vector<VideoStream> streams;

  static StreamResponse fromJson(const Json& json);
  // Reads a document that is dropped afterwards, moving its texts out rather than copying.
  static StreamResponse fromJson(Json&& json);
  OrderedJson toJson() const;
  bool operator==(const StreamResponse&) const = default;
};

}  // namespace korvel
