/*
 * Converts a watch-history entry to and from JSON, refusing input with missing or ill-fitting
 * fields.
 */
#include "app/features/watch_history/watch_history.h"

#include <cmath>

#include "platform/json/json_fields.h"

namespace korvel {

WatchHistory WatchHistory::fromJson(const nlohmann::json& json) {
  using namespace jsonread;
  asObject(json, "watch history");
  WatchHistory out;
  out.id = requiredText(json, "id");
  out.season = optionalText(json, "season");
  out.episode = optionalText(json, "episode");
  // Refuses a fraction before requiredWhole sees it: 42.0 goes on, 42.5 fails. An absent progress
  // skips this test and is left to requiredWhole.
  const Json* progress = find(json, "progress");
  if (progress && progress->is_number_float() && std::trunc(progress->get<double>()) != progress->get<double>())
    failKind("progress", "a whole number", *progress);
  out.progress = requiredWhole(json, "progress");
  auto duration = optionalReal(json, "duration");
  // Tests presence, not value, so a duration of 0 is accepted.
  if (!duration) failMissing("duration");
  out.duration = *duration;
  return out;
}

nlohmann::ordered_json WatchHistory::toJson() const {
  // The ordered type keeps insertion order, so the assignments below set the order of the keys.
  nlohmann::ordered_json out;
  out["id"] = id;
  out["season"] = season ? nlohmann::ordered_json(*season) : nlohmann::ordered_json(nullptr);
  out["episode"] = episode ? nlohmann::ordered_json(*episode) : nlohmann::ordered_json(nullptr);
  out["progress"] = progress;
  out["duration"] = duration;
  return out;
}

}  // namespace korvel
