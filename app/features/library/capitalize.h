#pragma once
#include <string>

namespace korvel {

// The first character in upper case, the rest in lower case ("movie" → "Movie", "TV" → "Tv"),
// by Unicode character rather than byte; "" stays "".
std::string capitalize(const std::string& text);

}  // namespace korvel
