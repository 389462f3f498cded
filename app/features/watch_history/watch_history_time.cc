/*
 * Turns the clock's time points into text and back. Both writers split a time into whole Unix
 * seconds and a microsecond part, let GLib break the seconds into calendar fields in the local
 * zone or in UTC, and print them through one shared helper. The parser goes the other way through
 * GLib and adds the microseconds again. Failure is a value, not an exception: an empty string from
 * the writers, nullopt from the parser.
 */
#include "app/features/watch_history/watch_history_time.h"

#include <glib.h>

#include <cstdio>

namespace korvel {
namespace {

struct Parts {
  int64_t seconds;
  int micros;
};

Parts split(DbTime time) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
  int64_t s = us / 1000000;
  int64_t rest = us % 1000000;
  // Division rounds toward zero, so a time before 1970 leaves a negative rest. One microsecond
  // before the epoch gives s 0 and rest -1, which becomes s -1 and rest 999999; micros therefore
  // stays within 0 to 999999.
  if (rest < 0) {
    rest += 1000000;
    --s;
  }
  return {s, int(rest)};
}

// The pattern must take six ints, then optionally the fraction; printf ignores an argument the
// pattern has no place for.
std::string format(GDateTime* dt, const char* pattern, int fraction) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, g_date_time_get_year(dt), g_date_time_get_month(dt),
                g_date_time_get_day_of_month(dt), g_date_time_get_hour(dt), g_date_time_get_minute(dt),
                g_date_time_get_second(dt), fraction);
  return buf;
}

}  // namespace

std::string localIsoText(DbTime time) {
  Parts p = split(time);
  GDateTime* dt = g_date_time_new_from_unix_local(p.seconds);
  if (!dt) return {};
  std::string out = p.micros ? format(dt, "%04d-%02d-%02dT%02d:%02d:%02d.%06d", p.micros)
                             : format(dt, "%04d-%02d-%02dT%02d:%02d:%02d", 0);
  g_date_time_unref(dt);
  return out;
}

std::string serverTimeText(DbTime time) {
  Parts p = split(time);
  GDateTime* dt = g_date_time_new_from_unix_utc(p.seconds);
  if (!dt) return {};
  // Integer division cuts rather than rounds: 999999 becomes 999, never a four-digit 1000.
  std::string out = format(dt, "%04d-%02d-%02d %02d:%02d:%02d.%03dZ", p.micros / 1000);
  g_date_time_unref(dt);
  return out;
}

std::optional<DbTime> parseIsoTime(std::string_view text) {
  // c_str() ends at the first NUL, so without this check text after one would be dropped
  // unnoticed.
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string s(text);
  GTimeZone* local = g_time_zone_new_local();
  GDateTime* dt = g_date_time_new_from_iso8601(s.c_str(), local);
  g_time_zone_unref(local);
  if (!dt) return std::nullopt;
  gint64 seconds = g_date_time_to_unix(dt);
  int micro = g_date_time_get_microsecond(dt);
  g_date_time_unref(dt);
  // GLib reads years 1 to 9999; the clock holds far less (nanoseconds in 64 bits), and a time
  // outside it would wrap and win or lose every newer-wins comparison.
  using Clock = DbTime::duration;
  // The spare second leaves room for the microseconds added below, which could otherwise pass the
  // clock's limit.
  constexpr gint64 kMaxSeconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::max()).count() - 1;
  if (seconds > kMaxSeconds || seconds < -kMaxSeconds) return std::nullopt;
  return DbTime(std::chrono::duration_cast<Clock>(std::chrono::seconds(seconds) + std::chrono::microseconds(micro)));
}

}  // namespace korvel
