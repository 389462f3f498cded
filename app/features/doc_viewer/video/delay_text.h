#pragma once
// A delay as the player's field shows it ("+0.1 s", "-2.5 s", "0.0 s") and as the user may type
// it: seconds with or without a sign and a unit ("+80 s", "-1.5", "250 ms", "0,3s").
#include <optional>
#include <string>

namespace korvel {

std::string formatDelay(double seconds);
// Seconds; none for text that is no delay (or one beyond an hour either way).
std::optional<double> parseDelay(const std::string& text);

}  // namespace korvel
