#pragma once
// A backend "watch_history" record as the import reads it. Any field of the wrong kind, or a
// value that does not fit the local store (a progress beyond 64 bits, an "updated" outside the
// clock's range), fails the record with a FormatError.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "app/database/watch_history_table.h"

namespace korvel {

struct WatchHistoryServerRecord {
  std::string id;
  std::string originalId;
  std::optional<std::string> season;
  std::optional<std::string> episode;
  int64_t progress = 0;
  double duration = 0.0;
  DbTime updated;

  static WatchHistoryServerRecord fromJson(const nlohmann::json& record);
};

}  // namespace korvel
