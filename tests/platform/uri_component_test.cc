#include <gtest/gtest.h>

#include <string>

#include "app/features/watch_history/watch_history_key.h"
#include "platform/http/uri_component.h"

using namespace korvel;

// Watch-history keys are record ids on the server: the bytes hashed must never change.
TEST(WatchHistoryKey, KeepsItsExactBytes) {
  struct Case {
    std::string id;
    std::optional<std::string> season, episode;
    std::string text;
  };
  const Case cases[] = {
      {"tt1:1:1", std::nullopt, std::nullopt, "tt1%3A1%3A1::"},
      {"tt0944947", "1", "2", "tt0944947:1:2"},
      {"my film", "", std::nullopt, "my%20film::"},
      {"100%", "x", "y", "100%25:x:y"},
      {"Am\xC3\xA9lie \xF0\x9F\x8E\xAC", std::nullopt, "1", "Am%C3%A9lie%20%F0%9F%8E%AC::1"},
      {"a-_.!~*'()z", std::nullopt, std::nullopt, "a-_.!~*'()z::"},
      {"k/?#&=+$,;@[]", std::nullopt, std::nullopt, "k%2F%3F%23%26%3D%2B%24%2C%3B%40%5B%5D::"},
      {std::string("nul\0byte", 8), std::nullopt, std::nullopt, "nul%00byte::"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(watchHistoryKeyText(c.id, c.season, c.episode), c.text);
    EXPECT_EQ(watchHistoryKey(c.id, c.season, c.episode), calculateSha1(c.text));
  }
  // One digest pinned outright, so a change to the hash itself shows too.
  EXPECT_EQ(watchHistoryKey("tt1:1:1", std::nullopt, std::nullopt), "cdaa5430b24870638fa91e2d6aa71862fe35d4e0");
}

TEST(UriComponent, EncodesLikeTheAddOnProtocolWants) {
  EXPECT_EQ(encodeUriComponent("star wars"), "star%20wars");
  EXPECT_EQ(encodeUriComponent("tt0944947:1:2"), "tt0944947%3A1%3A2");
  EXPECT_EQ(encodeUriComponent("Sci-Fi"), "Sci-Fi");
  EXPECT_EQ(encodeUriComponent("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(encodeUriComponent(""), "");
  EXPECT_EQ(encodeUriComponent(std::string("\0", 1)), "%00");
}

// Query values (magnet links, the image proxy's addresses) are read back by other programs' query
// decoders; unreserved-only parts (cache keys, route segments) must not let "/", "?", "&" or "%"
// through.
TEST(UriComponent, EncodesQueryValuesAndUnreservedParts) {
  struct Case {
    std::string text, query, unreserved;
  };
  const Case cases[] = {
      {"udp://tracker.example:80/announce", "udp%3A%2F%2Ftracker.example%3A80%2Fannounce",
       "udp%3A%2F%2Ftracker.example%3A80%2Fannounce"},
      {"a b+c", "a+b%2Bc", "a%20b%2Bc"},
      {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},
      {"!*'()", "%21%2A%27%28%29", "%21%2A%27%28%29"},  // kept by encodeUriComponent, not here
      {"id?x=1&y#z%", "id%3Fx%3D1%26y%23z%25", "id%3Fx%3D1%26y%23z%25"},
      {"\xC3\xA9", "%C3%A9", "%C3%A9"},
      {std::string("a\0b", 3), "a%00b", "a%00b"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(encodeQueryComponent(c.text), c.query);
    EXPECT_EQ(encodeUnreserved(c.text), c.unreserved);
  }
}
