#pragma once
// Which image addresses the loader fetches, and the image proxy's address form.
#include <string>

namespace korvel {

// The proxy form of `url`: `prefix`, then `url` encoded as a URI query component (a space as "+",
// every byte but ASCII letters, digits and - . _ ~ as %XX), then "@webp". With an empty prefix,
// `url` itself.
std::string imageProxyUrl(const std::string& prefix, const std::string& url);

// The disk cache's file name for `url`: a hash, so no part of the address reaches the file system.
std::string imageCacheName(const std::string& url);

}  // namespace korvel
