#pragma once
// How subtitles look in the player (size and height on the picture), kept in the signed-in user's
// record under "config"."subtitles" beside "config"."playback", so they follow the user.
#include <nlohmann/json.hpp>

#include "platform/core/task.h"

namespace korvel {

class AuthStore;
class PocketBaseClient;

struct SubtitleLook {
  double scale = 1.0;  // of the player's styled size, 0.5 to 2
  int position = 100;  // percent of the picture's height the lines sit at; 100 is the bottom
  bool operator==(const SubtitleLook&) const = default;

  static constexpr double kMinScale = 0.5, kMaxScale = 2.0;
  static constexpr int kMinPosition = 50, kMaxPosition = 100;

  // Out-of-range or wrongly typed values take the defaults (the record is outside input).
  static SubtitleLook fromJson(const nlohmann::json& subtitles);
  nlohmann::json toJson() const;
};

// From the session's user record; the defaults without one.
SubtitleLook subtitleLookOf(const AuthStore& session);

// Writes "config"."subtitles" into the user's record, every other key of "config" as the backend
// holds it now. Throws std::runtime_error "User not authenticated" without a signed-in user.
Task<void> saveSubtitleLook(PocketBaseClient& pb, SubtitleLook look);

}  // namespace korvel
