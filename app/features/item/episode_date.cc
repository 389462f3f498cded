/*
 * Turns an instant into a calendar date by moving it to UTC or the local zone, as the value's own
 * flag says, before formatting; a time GLib cannot represent gives an empty string.
 */
#include "app/features/item/episode_date.h"

#include <glib.h>

namespace korvel {

std::string formatEpisodeDate(const DateTime& released) {
  GTimeZone* zone = released.isUtc() ? g_time_zone_new_utc() : g_time_zone_new_local();
  GDateTime* utc = g_date_time_new_from_unix_utc(released.unixSeconds());
  std::string out;
  if (utc) {
    GDateTime* there = g_date_time_to_timezone(utc, zone);
    if (there) {
      if (gchar* text = g_date_time_format(there, "%B %d %Y")) {
        out = text;
        g_free(text);
      }
      g_date_time_unref(there);
    }
    g_date_time_unref(utc);
  }
  g_time_zone_unref(zone);
  return out;
}

}  // namespace korvel
