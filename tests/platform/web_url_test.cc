// The one reading of "an http or https address with a host" that everything fetched, played or
// opened in the browser goes through.
#include <gtest/gtest.h>

#include "platform/http/web_url.h"

using namespace korvel;

TEST(WebUrl, AcceptsOnlyHttpAndHttpsWithAHost) {
  struct Case {
    const char* url;
    bool web;
    const char* scheme;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"https://cdn.example/p.jpg", true, "https", "cdn.example", 443},
      {"http://a.example/p.jpg", true, "http", "a.example", 80},
      // Scheme case is not a way around the check, and reads back in lower case.
      {"HTTPS://cdn.example/p.jpg", true, "https", "cdn.example", 443},
      {"hTtP://127.0.0.1:11470/x", true, "http", "127.0.0.1", 11470},
      {"http://[::1]:8080/x", true, "http", "::1", 8080},
      {"https://user:secret@host.example/x?q=1#f", true, "https", "host.example", 443},
      // Escaped bytes that are not UTF-8 are a fine path, as the HTTP client sends them.
      {"http://subs.example/%FF%00.srt", true, "http", "subs.example", 80},
      {"http://subs.example/a%20b.srt", true, "http", "subs.example", 80},
      {"http://subs.example/bad%zz.srt", false, "", "", 0},
      {"http://", false, "", "", 0},
      {"http:///nohost", false, "", "", 0},
      {"http:nohost", false, "", "", 0},
      {"//a.example/p.jpg", false, "", "", 0},
      {"relative/path.jpg", false, "", "", 0},
      {"file:///etc/passwd", false, "", "", 0},
      {"ftp://a.example/p.jpg", false, "", "", 0},
      {"javascript:alert(1)", false, "", "", 0},
      {"data:image/png;base64,AAAA", false, "", "", 0},
      {"httpx://a.example/", false, "", "", 0},
      {"", false, "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto url = parseWebUrl(c.url);
    EXPECT_EQ(isWebUrl(c.url), c.web);
    ASSERT_EQ(url.has_value(), c.web);
    if (!url) continue;
    EXPECT_EQ(url->scheme, c.scheme);
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
  }
}
