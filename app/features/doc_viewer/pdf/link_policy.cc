/*
 * Accepts a link by its scheme: mail links, or whatever isWebUrl takes.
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
  // "mailto:" is 7 bytes, so without an address it is refused.
  if (s == "mailto") return url.size() > 7;
  return isWebUrl(url);
}

}  // namespace korvel
