#pragma once
// Tokens and password hashes for the stand-in: HS256 JWTs and PBKDF2-HMAC-SHA256.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace korvel::peers::pb {

std::string base64UrlEncode(std::string_view bytes);  // no padding
std::optional<std::string> base64UrlDecode(std::string_view text);

std::string randomBytes(size_t n);
// Lower-case letters and digits, as PocketBase makes its record ids.
std::string randomId(size_t length = 15);

bool constantTimeEquals(std::string_view a, std::string_view b);

// A JWT signed with HMAC-SHA256 over `payload`.
std::string signToken(const nlohmann::json& payload, std::string_view secret);
// The payload when the signature is right and "exp" lies in the future; nullopt otherwise.
std::optional<nlohmann::json> verifyToken(std::string_view token, std::string_view secret);

// "pbkdf2_sha256$<iterations>$<salt>$<hash>" with a fresh random salt.
std::string hashPassword(std::string_view password);
bool checkPassword(std::string_view password, std::string_view stored);

}  // namespace korvel::peers::pb
