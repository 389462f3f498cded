#pragma once
// A catalog page as an add-on answers it: {"metas": [...], "hasMore": ...}.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/features/connection/types/meta.h"

namespace korvel {

struct StrmioMeta {
  std::optional<std::vector<Meta>> metas;
  std::optional<bool> hasMore;
  // Caching hints in seconds; carried, not acted on.
  std::optional<int64_t> cacheMaxAge;
  std::optional<int64_t> staleRevalidate;
  std::optional<int64_t> staleError;
  // Not on the wire: the number of elements "metas" held, read or left out (an add-on's offset
  // for the next page counts them all), and a line for each one left out.
  size_t metasReceived = 0;
  std::vector<std::string> leftOut;

  // A meta that cannot be read is left out; the page's own keys are strict.
  static StrmioMeta fromJson(const Json& json);
  // Reads a document that is dropped afterwards, moving its texts out rather than copying.
  static StrmioMeta fromJson(Json&& json);
  // Reads the JSON text straight into the records, without a tree in between.
  static StrmioMeta fromText(std::string_view text);
  OrderedJson toJson() const;
  bool operator==(const StrmioMeta&) const = default;
};

// An item's metadata answer: {"meta": {...}}.
struct StreamMetaResponse {
  Meta meta;
  std::vector<std::string> leftOut;  // not on the wire: a line for each element left out

  static StreamMetaResponse fromJson(const Json& json);
  // Reads a document that is dropped afterwards, moving its texts out rather than copying.
  static StreamMetaResponse fromJson(Json&& json);
  static StreamMetaResponse fromText(std::string_view text);
  OrderedJson toJson() const;
  bool operator==(const StreamMetaResponse&) const = default;
};

}  // namespace korvel
