#pragma once
// The user's playback preferences, kept in the signed-in user's record under "config"."playback"
// so they follow the user to every installation.
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

namespace korvel {

class AuthStore;

struct PlaybackConfig {
  bool autoPlay = true;
  double playbackSpeed = 1.0;
  std::string defaultAudioTrack = "eng";
  std::string defaultSubtitleTrack = "eng";
  bool disableSubtitle = false;
  bool externalPlayer = false;
  // Operating-system name → the other application's id on that system (null: none chosen).
  std::optional<std::map<std::string, std::optional<std::string>>> externalPlayerId;

  bool operator==(const PlaybackConfig&) const = default;

  // Absent or null keys take the defaults; a present value of the wrong type throws FormatError.
  static PlaybackConfig fromJson(const nlohmann::json& playback);
  // The written form: exactly these keys in this order, "externalPlayerId" always an object.
  nlohmann::ordered_json toJson() const;
};

// The preferences held in the session's user record; no network. Throws std::runtime_error
// "User not authenticated" without a signed-in user, FormatError for a wrongly typed value.
PlaybackConfig getPlaybackConfig(const nlohmann::json& userRecord);
PlaybackConfig getPlaybackConfig(const AuthStore& session);

// For the player: a record it cannot read must not stop a video; the defaults play instead and
// the reason is logged once.
PlaybackConfig playbackConfigOrDefaults(const AuthStore& session);

// The "config" to send when saving `config` with the external player `chosenId` for `osName`:
// a copy of `freshConfig` (every other key kept) whose "playback" is the written form, keeping
// the other systems' entries of the stored "externalPlayerId".
nlohmann::json mergePlaybackConfig(const nlohmann::json& freshConfig, const PlaybackConfig& config,
                                   const std::string& osName, const std::optional<std::string>& chosenId);

// The "config" object of a user record, or an empty object.
nlohmann::json userConfigOf(const nlohmann::json& userRecord);

}  // namespace korvel
