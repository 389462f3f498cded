#pragma once
// What a PocketBase server accepts, checked before a write so a user reads plain words instead of
// a refused request: a text field without a maximum of its own holds 5,000 characters, a JSON
// field 5 MB; a filter is at most 3,500 characters, a page at most 1,000 records.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace korvel {

inline constexpr size_t kTextFieldMaxChars = 5000;
inline constexpr size_t kJsonFieldMaxBytes = 5u << 20;
inline constexpr size_t kFilterMaxChars = 3500;
inline constexpr int kPerPageMax = 1000;

// "The {what} is too long: at most {max} characters." when `text` holds more than `maxChars`
// characters (UTF-8 counted as the server counts them).
std::optional<std::string> textTooLong(const std::string& what, const std::string& text,
                                       size_t maxChars = kTextFieldMaxChars);
// "The {what} is too large: at most 5 MB." when `value`, written as JSON, is over `maxBytes`.
std::optional<std::string> jsonTooLarge(const std::string& what, const nlohmann::json& value,
                                        size_t maxBytes = kJsonFieldMaxBytes);

}  // namespace korvel
