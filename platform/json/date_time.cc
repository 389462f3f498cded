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

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// The form nearly every add-on and PocketBase send, "2024-01-31T18:22:05.123Z" (or with a
// space), read without GLib: a catalog page holds thousands of them. Anything else, including
// every out-of-range field, is left to GLib.
std::optional<int64_t> fastUtcMicros(std::string_view t) {
  if (t.size() < 20 || t.back() != 'Z') return std::nullopt;
  auto digits = [&](size_t at, size_t n, unsigned& out) {
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      out = out * 10 + unsigned(t[i] - '0');
    }
    return true;
  };
  unsigned y, mo, d, h, mi, s;
  if (!digits(0, 4, y) || t[4] != '-' || !digits(5, 2, mo) || t[7] != '-' || !digits(8, 2, d) ||
      (t[10] != 'T' && t[10] != ' ') || !digits(11, 2, h) || t[13] != ':' || !digits(14, 2, mi) ||
      t[16] != ':' || !digits(17, 2, s))
    return std::nullopt;
  unsigned micros = 0;
  size_t fractionEnd = t.size() - 1;
  if (fractionEnd > 19) {
    if (t[19] != '.' || fractionEnd == 20 || fractionEnd - 20 > 6) return std::nullopt;
    unsigned scale = 100000;
    for (size_t i = 20; i < fractionEnd; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      micros += unsigned(t[i] - '0') * scale;
      scale /= 10;
    }
  }
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] + (mo == 2 && leap) || h > 23 ||
      mi > 59 || s > 59)
    return std::nullopt;
  int64_t seconds = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
  return seconds * 1000000 + micros;
}

}  // namespace

std::optional<DateTime> DateTime::fromIso8601(std::string_view text) {
  if (auto micros = fastUtcMicros(text)) return DateTime(*micros, true);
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
