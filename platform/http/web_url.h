#pragma once
// The one test for "an http or https address with a host": what the program fetches, plays or hands
// to the browser. Callers add their own rules (loopback only, other schemes) on top.
#include <optional>
#include <string>

namespace korvel {

struct WebUrl {
  std::string scheme;  // "http" or "https", lower case whatever the text said
  std::string host;    // never empty; an IPv6 address without its brackets
  int port = 0;        // the address's own port, else the scheme's default
};

// `url` read the way the HTTP client reads it; nothing when it does not parse, its scheme is not
// http or https, or it names no host.
std::optional<WebUrl> parseWebUrl(const std::string& url);

inline bool isWebUrl(const std::string& url) { return parseWebUrl(url).has_value(); }

}  // namespace korvel
