#pragma once
// How far the user got in one video, as callers pass it in and get it back.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace korvel {

struct WatchHistory {
  std::string id;                      // the item's id as the caller knows it
  std::optional<std::string> season;
  std::optional<std::string> episode;
  int64_t progress = 0;                // whole percent, 0-100
  double duration = 0.0;               // seconds

  bool operator==(const WatchHistory&) const = default;

  // Exactly the five keys, nulls included.
  static WatchHistory fromJson(const nlohmann::json& json);
  nlohmann::ordered_json toJson() const;
};

struct WatchHistoryGetRequest {
  std::string id;
  std::optional<std::string> season;
};

}  // namespace korvel
