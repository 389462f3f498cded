#pragma once
// Diagnostics go to standard output through this one function. Never pass a token, a password or
// an Authorization header.
#include <string_view>

namespace korvel {
void log(std::string_view line);
}
