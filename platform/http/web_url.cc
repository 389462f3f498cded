#include "platform/http/web_url.h"

#include <libsoup/soup.h>

namespace korvel {

std::optional<WebUrl> parseWebUrl(const std::string& url) {
  // The client's own flags: an address that passes here is one the client can request, and one it
  // cannot (bad %-escapes) does not pass.
  GUri* uri = g_uri_parse(url.c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), nullptr);
  if (!uri) return std::nullopt;
  std::optional<WebUrl> out;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  bool http = g_ascii_strcasecmp(scheme, "http") == 0;
  if ((http || g_ascii_strcasecmp(scheme, "https") == 0) && host && *host) {
    int port = g_uri_get_port(uri);
    out = WebUrl{http ? "http" : "https", host, port > 0 ? port : http ? 80 : 443};
  }
  g_uri_unref(uri);
  return out;
}

}  // namespace korvel
