#include <gtest/gtest.h>

#include <string>

#include "platform/http/url_path.h"
#include "platform/http/url_redaction.h"

using namespace korvel;

TEST(UrlRedaction, HidesQueryValuesTheOwnPathAndTheUserPart) {
  struct Case {
    std::string url, shown;
  } cases[] = {
      {"https://addon.example/SECRETKEY123/stream/movie/tt1.json", "https://addon.example/…/stream/movie/tt1.json"},
      {"http://127.0.0.1:7000/meta/series/tt1:1.json", "http://127.0.0.1:7000/meta/series/tt1:1.json"},
      {"https://a.example/u/KEY/manifest.json?key=SECRET&lang=en#frag", "https://a.example/…/manifest.json?key=…&lang=…"},
      {"https://a.example/KEY", "https://a.example/…"},
      {"https://a.example/", "https://a.example/"},
      {"https://a.example?token", "https://a.example?…"},
      {"https://user:pass@a.example/x/configure", "https://…@a.example/…/configure"},
      {"https://a.example/cfg/catalog/movie/top/genre=Drama&skip=0.json?k=1",
       "https://a.example/…/catalog/movie/top/genre=Drama&skip=0.json?k=…"},
      {"not a url", "<URL>"},
      {"://nothing", "<URL>"},
  };
  for (const auto& c : cases) EXPECT_EQ(redactUrl(c.url), c.shown) << c.url;
}

TEST(UrlRedaction, CleansErrorTextsOfEveryUrlAndOfTheKeysQuotedAlone) {
  const std::string url = "https://addon.example/eyJrZXkiOiJTRUNSRVQifQ/stream/movie/tt1.json?key=S%C3%89CRET";
  struct Case {
    std::string text, shown;
  } cases[] = {
      // Our own time limit's text.
      {"The request timed out: " + url, "The request timed out: https://addon.example/…/stream/movie/tt1.json?key=…"},
      // GLib puts typographic quotes around what it names.
      {"Invalid URI \u201c" + url + "\u201d", "Invalid URI \u201chttps://addon.example/…/stream/movie/tt1.json?key=…\u201d"},
      // Parts named on their own, as written and decoded.
      {"bad segment eyJrZXkiOiJTRUNSRVQifQ and value S\u00c9CRET", "bad segment … and value …"},
      {"Could not connect to addon.example: Connection refused", "Could not connect to addon.example: Connection refused"},
      // A second address in the text is cleaned by its own shape.
      {"redirected to http://other.example/K2/manifest.json?k=V2 (loop)", "redirected to http://other.example/…/manifest.json?k=… (loop)"},
  };
  for (const auto& c : cases) EXPECT_EQ(redactText(c.text, url), c.shown) << c.text;
}

TEST(UrlRedaction, HidesSecretsGivenAndRegistered) {
  EXPECT_EQ(redactText("header x-secret: abc123def", {}, {"abc123def"}), "header x-secret: …");
  addRedactedSecret("engine-secret-42");
  addRedactedSecret("");
  EXPECT_EQ(redactText("engine said engine-secret-42"), "engine said …");
  EXPECT_EQ(redactUrl("http://127.0.0.1:9/stream/engine-secret-42/file.mkv"), "http://127.0.0.1:9/stream/…/file.mkv");
  EXPECT_EQ(redactText("nothing here"), "nothing here");
}

TEST(UrlPathSegment, KeepsSegmentCharactersAndEncodesTheRest) {
  struct Case {
    std::string text, segment;
  } cases[] = {
      {"tt0944947:1:2", "tt0944947:1:2"},
      {"kitsu:1", "kitsu:1"},
      {"yt_id:UCabc-_.~", "yt_id:UCabc-_.~"},
      {"a!$&'()*+,;=@b", "a!$&'()*+,;=@b"},
      {"x/../../../../elsewhere", "x%2F..%2F..%2F..%2F..%2Felsewhere"},
      {"x?y#z", "x%3Fy%23z"},
      {"%zz", "%25zz"},
      {"a b", "a%20b"},
      {"Am\u00e9lie", "Am%C3%A9lie"},
      {"[]{}|\\^\"<>`", "%5B%5D%7B%7D%7C%5C%5E%22%3C%3E%60"},
      {std::string("n\0l", 3), "n%00l"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(encodePathSegment(c.text), c.segment) << c.text;
}
