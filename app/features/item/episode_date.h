#pragma once
// An episode's release date as the user reads it: full month name, two-digit day and year in the
// user's locale ("March 01 2021").
#include <string>

#include "platform/json/date_time.h"

namespace korvel {

// Formatted in the value's own zone: a date sent as midnight UTC is that day everywhere, not the
// evening before west of Greenwich.
std::string formatEpisodeDate(const DateTime& released);

}  // namespace korvel
