#include "platform/image/image_url.h"

#include <glib.h>

namespace korvel {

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
