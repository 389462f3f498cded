#pragma once
// Where the item page's pictures and trailers live. Add-on text is checked before it becomes an
// address: pictures load over http and https only, trailer ids must look like YouTube ids.
#include <optional>
#include <string>

namespace korvel::item_images {

// YouTube video ids: letters, digits, "-" and "_".
bool isValidYtId(const std::string& ytId);

// `url` as the image proxy serves it, or unchanged when no proxy is set.
std::string proxied(const std::string& url);
// The poster or backdrop: the item's URL unchanged, when it is a web URL.
std::optional<std::string> itemImage(const std::optional<std::string>& url);
// A cast or crew picture: TMDB paths ("/abc.jpg") through the proxy, full URLs as they are.
std::optional<std::string> profileImage(const std::optional<std::string>& profilePath);
std::optional<std::string> trailerThumbnail(const std::string& ytId);
// The privacy-enhanced embed page the desktop's browser opens.
std::optional<std::string> trailerEmbed(const std::string& ytId);

}  // namespace korvel::item_images
