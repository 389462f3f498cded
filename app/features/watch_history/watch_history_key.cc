/*
 * Derives a record's key by encoding its parts, joining them with colons and hashing the result.
 * Equal parts give equal keys, so saving the same video again addresses the same row.
 */
#include "app/features/watch_history/watch_history_key.h"

#include <glib.h>

#include "platform/http/uri_component.h"

namespace korvel {

std::string percentEncodeComponent(std::string_view text) { return encodeUriComponent(text); }

std::string calculateSha1(std::string_view text) {
  gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA1, reinterpret_cast<const guchar*>(text.data()),
                                              text.size());
  std::string out = digest;  // GLib writes lower-case hex
  g_free(digest);
  return out;
}

std::string watchHistoryKeyText(std::string_view id, const std::optional<std::string>& season,
                                const std::optional<std::string>& episode) {
  // A colon inside a part becomes %3A and cannot pass for a separator: id "a:b", season "1" and no
  // episode give "a%3Ab:1:". An absent part and an empty one give the same text.
  return percentEncodeComponent(id) + ":" + percentEncodeComponent(season ? *season : std::string()) + ":" +
         percentEncodeComponent(episode ? *episode : std::string());
}

std::string watchHistoryKey(std::string_view id, const std::optional<std::string>& season,
                            const std::optional<std::string>& episode) {
  return calculateSha1(watchHistoryKeyText(id, season, episode));
}

}  // namespace korvel
