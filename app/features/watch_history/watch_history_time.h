#pragma once
// The three text forms of time the watch history deals in.
#include <optional>
#include <string>
#include <string_view>

#include "app/database/watch_history_table.h"

namespace korvel {

// ISO 8601 extended local time without a zone designator, with the fraction to the microsecond
// only when it is not zero: "2024-05-01T12:00:00", "2024-05-01T12:00:00.250000".
std::string localIsoText(DbTime time);
// The backend's own form, always UTC: "2024-05-01 09:00:00.000Z".
std::string serverTimeText(DbTime time);
// Any ISO 8601 date-time (the backend's space-separated form too); a text without a zone is local
// time. Nothing when it does not parse.
std::optional<DbTime> parseIsoTime(std::string_view text);

}  // namespace korvel
