/*
 * Builds picture and trailer addresses, giving nullopt when the input or the finished address
 * fails its check. Trailer ids are tested before they are joined to a host. TMDB paths and trailer
 * thumbnails go through the image proxy, while item pictures and full profile URLs are returned as
 * given.
 */
#include "app/features/item/item_images.h"

#include <glib.h>

#include "app/config.h"
#include "platform/http/web_url.h"
#include "platform/image/image_url.h"

namespace korvel::item_images {
namespace {

// The paths joined to the hosts begin with "/", so a host set with or without closing slashes
// gives the same address.
std::string withoutTrailingSlash(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

}  // namespace

bool isValidYtId(const std::string& ytId) {
  if (ytId.empty()) return false;
  // The ASCII test does not depend on the locale. Refusing "/", "?" and "&" keeps an id from
  // adding path or query parts to the address built from it.
  for (unsigned char c : ytId)
    if (!g_ascii_isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

std::string proxied(const std::string& url) { return imageProxyUrl(config::imageProxy(), url); }

std::optional<std::string> itemImage(const std::optional<std::string>& url) {
  if (!url || !isWebUrl(*url)) return std::nullopt;
  return *url;
}

std::optional<std::string> profileImage(const std::optional<std::string>& profilePath) {
  if (!profilePath || profilePath->empty()) return std::nullopt;
  if ((*profilePath)[0] == '/') {
    // The base ends with "/original/" and the path starts with "/": both slashes stay.
    std::string source = config::tmdbImageBase() + *profilePath;
    if (!isWebUrl(source)) return std::nullopt;
    return proxied(source);
  }
  if (!isWebUrl(*profilePath)) return std::nullopt;
  return *profilePath;
}

std::optional<std::string> trailerThumbnail(const std::string& ytId) {
  if (!isValidYtId(ytId)) return std::nullopt;
  std::string source = withoutTrailingSlash(config::youtubeThumbHost()) + "/vi/" + ytId + "/mqdefault.jpg";
  if (!isWebUrl(source)) return std::nullopt;
  return proxied(source);
}

std::optional<std::string> trailerEmbed(const std::string& ytId) {
  if (!isValidYtId(ytId)) return std::nullopt;
  std::string url = withoutTrailingSlash(config::youtubeEmbedHost()) + "/embed/" + ytId +
                    "?autoplay=1&color=red&disablekb=1&enablejsapi=1&fs=1";
  if (!isWebUrl(url)) return std::nullopt;
  return url;
}

}  // namespace korvel::item_images
