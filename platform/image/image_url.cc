#include "platform/image/image_url.h"

#include <glib.h>

namespace korvel {

bool isFetchableImageUrl(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  bool ok = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) && host &&
            *host;
  g_uri_unref(uri);
  return ok;
}

std::string imageProxyUrl(const std::string& prefix, const std::string& url) {
  if (prefix.empty()) return url;
  static const char* hex = "0123456789ABCDEF";
  std::string out = prefix;
  for (unsigned char c : url) {
    if (g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out + "@webp";
}

std::string imageCacheName(const std::string& url) {
  gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_SHA256, url.c_str(), gssize(url.size()));
  std::string name = sum;
  g_free(sum);
  return name;
}

}  // namespace korvel
