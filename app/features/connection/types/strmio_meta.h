#pragma once
// A catalog page as an add-on answers it: {"metas": [...], "hasMore": ...}.
#include <cstdint>
#include <optional>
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

  static StrmioMeta fromJson(const Json& json);
  // Reads a document that is dropped afterwards, moving its texts out rather than copying.
  static StrmioMeta fromJson(Json&& json);
  OrderedJson toJson() const;
  bool operator==(const StrmioMeta&) const = default;
};

// An item's metadata answer: {"meta": {...}}.
struct StreamMetaResponse {
  Meta meta;

  static StreamMetaResponse fromJson(const Json& json);
  // Reads a document that is dropped afterwards, moving its texts out rather than copying.
  static StreamMetaResponse fromJson(Json&& json);
  OrderedJson toJson() const;
  bool operator==(const StreamMetaResponse&) const = default;
};

}  // namespace korvel
