/*
 * Measures a value against a limit and returns a sentence to show when it is over, or nothing when
 * it fits, the exact limit included.
 */
#include "platform/backend/record_limits.h"

#include <glib.h>

namespace korvel {

namespace {
std::string sizeText(size_t bytes) {
  // 5242880 reads "5 MB", 5242881 reads "5242881 bytes".
  if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes) + " bytes";
}
}  // namespace

std::optional<std::string> textTooLong(const std::string& what, const std::string& text, size_t maxChars) {
  // Invalid UTF-8, or text with a NUL byte, is measured in bytes instead.
  size_t n = g_utf8_validate(text.c_str(), gssize(text.size()), nullptr) ? size_t(g_utf8_strlen(text.c_str(), gssize(text.size())))
                                                                         : text.size();
  if (n <= maxChars) return std::nullopt;
  return "The " + what + " is too long: at most " + std::to_string(maxChars) + " characters.";
}

std::optional<std::string> jsonTooLarge(const std::string& what, const nlohmann::json& value, size_t maxBytes) {
  // Measures compact JSON in bytes; with `replace`, invalid UTF-8 doesn't make dump throw.
  if (value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size() <= maxBytes) return std::nullopt;
  return "The " + what + " is too large: at most " + sizeText(maxBytes) + ".";
}

}  // namespace korvel
