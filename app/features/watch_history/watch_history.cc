#include "app/features/watch_history/watch_history.h"

#include <cmath>

#include "platform/json/format_error.h"

namespace korvel {
namespace {

[[noreturn]] void fail(const char* key, const char* expected, const nlohmann::json& got) {
  throw FormatError(std::string("\"") + key + "\": expected " + expected + ", got " + got.dump());
}

std::optional<std::string> optionalText(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) fail(key, "a text", *it);
  return it->get<std::string>();
}

}  // namespace

WatchHistory WatchHistory::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) throw FormatError("watch history: expected an object, got " + json.dump());
  WatchHistory out;
  auto id = json.find("id");
  if (id == json.end() || id->is_null()) throw FormatError("\"id\": missing");
  if (!id->is_string()) fail("id", "a text", *id);
  out.id = id->get<std::string>();
  out.season = optionalText(json, "season");
  out.episode = optionalText(json, "episode");
  auto progress = json.find("progress");
  if (progress == json.end() || progress->is_null()) throw FormatError("\"progress\": missing");
  if (progress->is_number_integer()) out.progress = progress->get<int64_t>();
  else if (progress->is_number_float() && std::trunc(progress->get<double>()) == progress->get<double>())
    out.progress = int64_t(progress->get<double>());
  else fail("progress", "a whole number", *progress);
  auto duration = json.find("duration");
  if (duration == json.end() || duration->is_null()) throw FormatError("\"duration\": missing");
  if (!duration->is_number()) fail("duration", "a number", *duration);
  out.duration = duration->get<double>();
  return out;
}

nlohmann::ordered_json WatchHistory::toJson() const {
  nlohmann::ordered_json out;
  out["id"] = id;
  out["season"] = season ? nlohmann::ordered_json(*season) : nlohmann::ordered_json(nullptr);
  out["episode"] = episode ? nlohmann::ordered_json(*episode) : nlohmann::ordered_json(nullptr);
  out["progress"] = progress;
  out["duration"] = duration;
  return out;
}

}  // namespace korvel
