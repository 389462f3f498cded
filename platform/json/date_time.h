#pragma once
// A point in time read from ISO 8601 text (GLib's parser) and written back with milliseconds.
// A text with a zone designator becomes a UTC time (written with "Z"); one without is local time
// and is written without a zone, as it came.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

class DateTime {
 public:
  // None when the text is not an ISO 8601 date-time (or a bare date, taken as local midnight).
  static std::optional<DateTime> fromIso8601(std::string_view text);
  static DateTime fromUnixMicros(int64_t micros, bool utc) { return DateTime(micros, utc); }

  // "2024-01-02T03:04:05.123Z" for UTC times, "2024-01-02T03:04:05.123" for local ones.
  std::string toIso8601() const;

  int64_t unixMicros() const { return _micros; }
  int64_t unixSeconds() const;
  bool isUtc() const { return _utc; }

  bool operator==(const DateTime&) const = default;

 private:
  DateTime(int64_t micros, bool utc) : _micros(micros), _utc(utc) {}
  int64_t _micros;
  bool _utc;
};

}  // namespace korvel
