/*
 * Filters link targets by scheme and mail links by header name, on plain strings with no shared
 * state; a caller first asks whether a link may open, then passes on the rewritten form.
 */
#include "app/features/doc_viewer/pdf/link_policy.h"

#include <glib.h>

#include "platform/http/web_url.h"

namespace korvel {

bool isOpenableUrl(const std::string& url) {
  char* scheme = g_uri_parse_scheme(url.c_str());
  if (!scheme) return false;
  std::string s = scheme;
  g_free(scheme);
  for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
  // The bare prefix is 7 characters long, so a mail link needs at least one more.
  if (s == "mailto") return url.size() > 7;
  return isWebUrl(url);
}

std::string withSafeMailHeaders(const std::string& url) {
  if (url.size() < 7 || g_ascii_strncasecmp(url.c_str(), "mailto:", 7) != 0) return url;
  size_t q = url.find('?');
  if (q == std::string::npos) return url;
  std::string out = url.substr(0, q);
  std::string query = url.substr(q + 1);
  size_t hash = query.find('#');
  if (hash != std::string::npos) query.resize(hash);
  char sep = '?';
  size_t at = 0;
  while (at <= query.size()) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    std::string field = query.substr(at, end - at);
    std::string name = field.substr(0, field.find('='));
    // The name as the mail program reads it: percent-decoded, any case.
    char* decoded = g_uri_unescape_string(name.c_str(), nullptr);
    // A malformed escape or an encoded zero byte gives null; the key is then empty and the field
    // is dropped.
    std::string key = decoded ? decoded : "";
    g_free(decoded);
    for (auto& c : key) c = static_cast<char>(g_ascii_tolower(c));
    if (key == "subject" || key == "body" || key == "cc" || key == "bcc") {
      out += sep;
      out += field;
      // Changes only after a kept field: mailto:x?attach=f&Subject=hi&cc=y becomes
      // mailto:x?Subject=hi&cc=y.
      sep = '&';
    }
    at = end + 1;
  }
  return out;
}

}  // namespace korvel
