#pragma once
#include <string>

namespace korvel {
// `s` without leading and trailing ASCII white space (space, tab, CR, LF, FF, VT).
std::string asciiTrimmed(const std::string& s);
}
