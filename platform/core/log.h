#pragma once
// Diagnostics go to standard output through this one function. Never pass a token, a password or
// an Authorization header.
#include <functional>
#include <string_view>

namespace korvel {
void log(std::string_view line);
// Tests: also hands every line to `observer` (main loop only); an empty one stops that.
void observeLogForTesting(std::function<void(std::string_view)> observer);
}
