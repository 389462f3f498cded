#pragma once
// One video (episode) of a series, as an add-on lists it in the item's metadata.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/json_fields.h"

namespace korvel {

struct Video {
  std::optional<std::string> name;
  // Absent for a video outside any season (a channel's uploads); a season given as text ("1")
  // reads as its number.
  std::optional<int64_t> season;
  std::optional<int64_t> number;
  std::optional<DateTime> firstAired;
  std::optional<int64_t> tvdbId;
  std::optional<std::string> overview;
  std::optional<std::string> thumbnail;
  std::string id;  // the id to ask streams for
  std::optional<DateTime> released;
  std::optional<int64_t> episode;
  std::optional<std::string> description;
  std::optional<std::string> title;
  std::optional<int64_t> moviedbId;

  static Video fromJson(const Json& json);
  OrderedJson toJson() const;
  bool operator==(const Video&) const = default;
};

}  // namespace korvel
