#pragma once
// The signed-in user's profile as the account screens show it, and the avatar rules of the
// backend's "users" schema.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace korvel {

struct UserProfile {
  std::string id;
  std::string name;   // "" when missing
  std::string email;  // "" when missing
  std::optional<std::string> avatar;

  // Throws FormatError when "id" is missing or not a string.
  static UserProfile fromRecord(const nlohmann::json& record);
  // "{base}/api/files/users/{id}/{avatar}", with "?thumb={size}" when a size is given; "" without
  // an avatar.
  std::string avatarUrl(const std::string& baseUrl, const std::string& thumb = {}) const;
};

// Thumbnail sizes the avatar field lists in backend/pb_schema.json: the server makes them, so a
// large upload is not fetched whole for a small circle.
inline constexpr const char* kProfileButtonThumb = "100x100";
inline constexpr const char* kProfileScreenThumb = "256x256";

// "{name} ({email})", each part empty when missing or without a record.
std::string profileButtonTitle(const nlohmann::json& record);

// What the server accepts as an avatar (backend/pb_schema.json).
inline constexpr size_t kAvatarMaxBytes = 5242880;
const std::vector<std::string>& avatarMimeTypes();
// The type the bytes are, judged by their content; "application/octet-stream" when unknown.
std::string sniffedContentType(const std::string& bytes);

}  // namespace korvel
