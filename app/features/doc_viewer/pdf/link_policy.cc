#include "app/features/doc_viewer/pdf/link_policy.h"

#include <glib.h>

namespace korvel {

bool isOpenableUrl(const std::string& url) {
  char* scheme = g_uri_parse_scheme(url.c_str());
  if (!scheme) return false;
  std::string s = scheme;
  g_free(scheme);
  for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
  if (s == "mailto") return url.size() > 7;
  if (s != "http" && s != "https") return false;
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  bool hasHost = g_uri_get_host(uri) && *g_uri_get_host(uri);
  g_uri_unref(uri);
  return hasHost;
}

}  // namespace korvel
