/*
 * Converts the subtitle scale and position to and from JSON, and keeps them under "subtitles" in
 * the user record's "config". Reading uses the session's local copy of the record, while saving
 * fetches the record from the backend first and sends back its "config".
 */
#include "app/utils/subtitle_look.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/utils/playback_config.h"
#include "platform/backend/auth_store.h"
#include "platform/backend/pocketbase_client.h"

namespace korvel {

using nlohmann::json;

// Each key is judged on its own: a missing or non-numeric "scale" keeps its default without
// affecting "position".
SubtitleLook SubtitleLook::fromJson(const json& subtitles) {
  SubtitleLook look;
  if (!subtitles.is_object()) return look;
  if (auto it = subtitles.find("scale"); it != subtitles.end() && it->is_number()) {
    double v = it->get<double>();
    if (std::isfinite(v)) look.scale = std::clamp(v, kMinScale, kMaxScale);
  }
  if (auto it = subtitles.find("position"); it != subtitles.end() && it->is_number()) {
    double v = it->get<double>();
    if (std::isfinite(v)) look.position = std::clamp(int(std::lround(v)), kMinPosition, kMaxPosition);
  }
  return look;
}

// Rounds the scale to two decimals, so 1.256 is written as 1.26.
json SubtitleLook::toJson() const { return json{{"scale", std::round(scale * 100) / 100}, {"position", position}}; }

SubtitleLook subtitleLookOf(const AuthStore& session) {
  json config = userConfigOf(session.record());
  auto it = config.find("subtitles");
  return it == config.end() ? SubtitleLook{} : SubtitleLook::fromJson(*it);
}

Task<void> saveSubtitleLook(PocketBaseClient& pb, SubtitleLook look) {
  const json& user = pb.authStore().record();
  if (!user.is_object() || !user.contains("id") || !user["id"].is_string())
    throw std::runtime_error("User not authenticated");
  // Copied before the first co_await, since the session's record could change while the request is
  // running.
  std::string id = user["id"].get<std::string>();
  // Merged into the record as the backend holds it now: another device may have changed it.
  json fresh = co_await pb.collection("users").getOne(id);
  json config = userConfigOf(fresh);
  // Replaces this one key; the rest of "config", such as "playback", goes back as it was fetched.
  config["subtitles"] = look.toJson();
  co_await pb.collection("users").update(id, json{{"config", config}});
}

}  // namespace korvel
