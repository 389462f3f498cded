#include "platform/json/date_time.h"

#include <glib.h>

#include <cstdio>

namespace korvel {
namespace {

bool isBareDate(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (t[i] < '0' || t[i] > '9') return false;
  return true;
}

GDateTime* parse(const std::string& text, GTimeZone* fallback) {
  return g_date_time_new_from_iso8601(text.c_str(), fallback);
}

int64_t unixMicrosOf(GDateTime* dt) {
  return g_date_time_to_unix(dt) * 1000000 + g_date_time_get_microsecond(dt);
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::optional<DateTime> DateTime::fromIso8601(std::string_view text) {
  // GLib reads C strings; an embedded NUL would hide the rest of the text.
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  std::string s(text);
  if (isBareDate(text)) s += "T00:00:00";

  // Without a fallback zone GLib accepts only texts that name their zone.
  if (GDateTime* zoned = parse(s, nullptr)) {
    DateTime result(unixMicrosOf(zoned), true);
    g_date_time_unref(zoned);
    return result;
  }
  GTimeZone* local = g_time_zone_new_local();
  GDateTime* plain = parse(s, local);
  g_time_zone_unref(local);
  if (!plain) return std::nullopt;
  DateTime result(unixMicrosOf(plain), false);
  g_date_time_unref(plain);
  return result;
}

int64_t DateTime::unixSeconds() const {
  // Floor, so times before the epoch round the same way as after it.
  return floorDiv(_micros, 1000000);
}

std::string DateTime::toIso8601() const {
  GDateTime* whole = g_date_time_new_from_unix_utc(unixSeconds());
  GDateTime* utc = whole ? g_date_time_add(whole, _micros - unixSeconds() * 1000000) : nullptr;
  if (whole) g_date_time_unref(whole);
  GDateTime* dt = utc;
  if (!_utc && utc) {
    dt = g_date_time_to_local(utc);
    g_date_time_unref(utc);
  }
  if (!dt) return {};
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%s", g_date_time_get_year(dt),
                g_date_time_get_month(dt), g_date_time_get_day_of_month(dt),
                g_date_time_get_hour(dt), g_date_time_get_minute(dt),
                g_date_time_get_second(dt), g_date_time_get_microsecond(dt) / 1000,
                _utc ? "Z" : "");
  g_date_time_unref(dt);
  return buf;
}

}  // namespace korvel
