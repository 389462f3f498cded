#pragma once
// Reading the persisted session and a token's "exp": outside text, so through the capped reader,
// and nothing that fails to read counts as a session.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>

namespace korvel {

// The token and user record of a persisted {"token", "model"} text; nothing when absent or
// unreadable.
std::optional<std::pair<std::string, nlohmann::json>> readSessionText(const std::string& text);
// The finite "exp" (seconds since the epoch) of a three-part token, or nothing.
std::optional<double> tokenExpiryOf(const std::string& token);

}  // namespace korvel
