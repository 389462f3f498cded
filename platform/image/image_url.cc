/*
 * Derives two strings from an image address: a proxied address carrying the original in encoded
 * form, and a SHA-256 hex name of 64 characters.
 */
#include "platform/image/image_url.h"

#include <glib.h>

#include "platform/http/uri_component.h"

namespace korvel {

std::string imageProxyUrl(const std::string& prefix, const std::string& url) {
  if (prefix.empty()) return url;
  return prefix + encodeQueryComponent(url) + "@webp";
}

std::string imageCacheName(const std::string& url) {
  gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_SHA256, url.c_str(), gssize(url.size()));
  std::string name = sum;
  g_free(sum);
  return name;
}

}  // namespace korvel
