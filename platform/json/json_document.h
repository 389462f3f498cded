#pragma once
// Decoding a JSON document that came from outside. Nesting is limited before the parser sees the
// text (deep nesting would exhaust the stack in copies and dumps), and every parser failure —
// syntax, bad UTF-8, a number out of range — becomes a FormatError.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/format_error.h"

namespace korvel {

inline constexpr size_t kMaxJsonDepth = 128;

nlohmann::json parseJsonDocument(std::string_view text, size_t maxDepth = kMaxJsonDepth);

// The text with every "\\uXXXX" escape of half a surrogate pair (no partner next to it) made
// "\\uFFFD"; none when there is none. parseJsonDocument applies it.
std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text);

// As above, and the document must be an object.
nlohmann::json parseJsonObject(std::string_view text, size_t maxDepth = kMaxJsonDepth);

}  // namespace korvel
