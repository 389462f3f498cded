// Outside JSON: decoding limits and the date-time rules the readers rely on.
#include <gtest/gtest.h>

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <vector>
#include <string>

#include "platform/json/date_time.h"
#include "platform/json/json_document.h"
#include "platform/json/json_fields.h"

using namespace korvel;

TEST(JsonDocument, EveryBadInputIsAFormatError) {
  const std::string deep = std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']');
  const std::string deepObjects = [] {
    std::string s;
    for (size_t i = 0; i <= kMaxJsonDepth; ++i) s += "{\"a\":";
    s += "1";
    for (size_t i = 0; i <= kMaxJsonDepth; ++i) s += "}";
    return s;
  }();
  for (const std::string& text : {std::string(""), std::string("{"), std::string("{\"a\":1}x"),
                                  std::string("1e999"), std::string("\"\xff\""), std::string("{'a':1}"),
                                  deep, deepObjects, std::string(1000000, '[')}) {
    EXPECT_THROW(parseJsonDocument(text), FormatError) << text.substr(0, 40);
  }
  EXPECT_THROW(parseJsonObject("[1]"), FormatError);
}

TEST(JsonDocument, AcceptsNestingUpToTheLimitAndBracketsInsideStrings) {
  const std::string atLimit = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_NO_THROW(parseJsonDocument(atLimit));
  // Brackets and escaped quotes in text do not count as nesting.
  std::string text = "{\"a\":\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"}";
  EXPECT_EQ(parseJsonObject(text)["a"].get<std::string>().size(), 1001u);
  EXPECT_TRUE(parseJsonDocument("123456789012345678901234567890").is_number_float());
}

TEST(JsonDocument, HalfASurrogatePairReadsAsTheReplacementCharacter) {
  struct Case {
    const char* json;  // the body of a JSON string
    const char* text;  // what it reads as
  } cases[] = {
      {R"(Show \ud83d)", "Show \uFFFD"},                 // cut mid-emoji: high half at the end
      {R"(\ude00 tail)", "\uFFFD tail"},                 // low half alone
      {R"(\ud83d\ude00)", "\U0001F600"},                 // a whole pair stays what it was
      {R"(\uD83D\uD83D\uDE00)", "\uFFFD\U0001F600"},     // a high half before a whole pair
      {R"(\ud83dx\ude00)", "\uFFFDx\uFFFD"},             // halves apart are two lone ones
      {R"(\\ud83d)", "\\ud83d"},                         // an escaped backslash, then plain text
      {R"(\\\ud83d)", "\\\uFFFD"},                       // a backslash, then a lone half
      {R"(caf\u00e9 \n)", "caf\u00e9 \n"},               // other escapes untouched
  };
  for (const auto& c : cases) {
    std::string doc = std::string("{\"t\":\"") + c.json + "\"}";
    EXPECT_EQ(parseJsonObject(doc)["t"].get<std::string>(), c.text) << c.json;
  }
  EXPECT_FALSE(withLoneSurrogatesReplaced(R"({"t":"\ud83d\ude00 \\ud83d"})")) << "nothing to mend, nothing copied";
  // An escape cut off by the end of the text is still the parser's to refuse.
  EXPECT_THROW(parseJsonDocument(R"("\ud83)"), FormatError);
}

TEST(JsonFields, WholeNumbersAreCutTowardZero) {
  struct Case {
    const char* value;
    int64_t whole;
  } cases[] = {{"7.9", 7}, {"-7.9", -7}, {"603.0", 603}, {"0.2", 0}, {"-9223372036854775808", INT64_MIN},
               {"9223372036854775807", INT64_MAX}, {"1e18", 1000000000000000000}};
  for (const auto& c : cases) {
    Json object = Json::parse(std::string("{\"n\":") + c.value + "}");
    EXPECT_EQ(jsonread::requiredWhole(object, "n"), c.whole) << c.value;
  }
  for (const char* bad : {"9223372036854775808", "9.3e18", "-9.3e18", "\"1\"", "true", "[1]"}) {
    Json object = Json::parse(std::string("{\"n\":") + bad + "}");
    EXPECT_THROW(jsonread::requiredWhole(object, "n"), FormatError) << bad;
  }
}

TEST(JsonFields, LongValuesAreCutInMessages) {
  Json object = {{"name", std::string(10000, 'x')}};
  try {
    jsonread::requiredWhole(object, "name");
    FAIL();
  } catch (const FormatError& e) {
    EXPECT_LT(std::string(e.what()).size(), 120u);
  }
}

TEST(DateTimeText, ParsesIso8601AndWritesMilliseconds) {
  struct Case {
    const char* text;
    const char* written;  // nullptr: not a date-time
  } cases[] = {
      {"2024-01-31T18:22:05.123Z", "2024-01-31T18:22:05.123Z"},
      {"2024-01-31 18:22:05.123Z", "2024-01-31T18:22:05.123Z"},  // PocketBase's form
      {"2024-01-31T18:22:05Z", "2024-01-31T18:22:05.000Z"},
      {"2024-01-31T18:22:05.123456Z", "2024-01-31T18:22:05.123Z"},
      {"2024-01-31T20:22:05+02:00", "2024-01-31T18:22:05.000Z"},
      {"1969-12-31T23:59:59.500Z", "1969-12-31T23:59:59.500Z"},
      {"2024-01-31T18:22:05", "2024-01-31T18:22:05.000"},  // local time, written without a zone
      {"2024-01-31", "2024-01-31T00:00:00.000"},
      {"2024-13-01T00:00:00Z", nullptr},
      {"31.01.2024", nullptr},
      {"", nullptr},
      {"2024-01-31T18:22:05Zjunk", nullptr},
  };
  // A POSIX rule, so no time zone database is needed: UTC+1, summer time from March to October.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  for (const auto& c : cases) {
    auto parsed = DateTime::fromIso8601(c.text);
    if (!c.written) {
      EXPECT_FALSE(parsed) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->toIso8601(), c.written) << c.text;
  }
  EXPECT_FALSE(DateTime::fromIso8601(std::string("2024-01-31T18:22:05Z\0x", 23)));
  EXPECT_EQ(DateTime::fromIso8601("1970-01-01T00:00:01.999Z")->unixSeconds(), 1);
  EXPECT_EQ(DateTime::fromIso8601("1969-12-31T23:59:59.500Z")->unixSeconds(), -1);
  // Local times are local: Berlin is an hour ahead of UTC in winter.
  EXPECT_EQ(DateTime::fromIso8601("1970-01-01T01:00:00")->unixSeconds(), 0);
}

TEST(DateTimeText, CommonUtcFormReadsAsGLibReadsIt) {
  // The usual "…Z" form has a quick reader of its own; it must agree with GLib on every text,
  // valid or not.
  std::vector<std::string> texts = {
      "2000-02-29T12:00:00Z", "1900-02-29T12:00:00Z", "2023-02-29T00:00:00Z", "2024-02-29 23:59:59.999999Z",
      "0001-01-01T00:00:00Z", "9999-12-31T23:59:59.999Z", "2024-04-31T00:00:00Z", "2024-01-01T24:00:00Z",
      "2024-01-01T23:60:00Z", "2024-01-01T23:59:60Z", "2024-01-01T00:00:00.Z", "2024-01-01T00:00:00.1234567Z",
      "2024-1-01T00:00:00Z", "2024-01-01X00:00:00Z", "0000-01-01T00:00:00Z", "2024-00-10T00:00:00Z",
      "1969-07-20T20:17:40.5Z", "2024-01-01t00:00:00Z", "2024-01-01T00:00:00.000z",
  };
  std::srand(7);
  for (int i = 0; i < 3000; ++i) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%0*dZ", 1 + std::rand() % 9999, std::rand() % 14,
                  std::rand() % 33, std::rand() % 25, std::rand() % 61, std::rand() % 61, 1 + std::rand() % 6,
                  std::rand() % 1000);
    texts.push_back(buf);
  }
  for (const std::string& text : texts) {
    GDateTime* reference = g_date_time_new_from_iso8601(text.c_str(), nullptr);
    auto ours = DateTime::fromIso8601(text);
    ASSERT_EQ(bool(ours), reference != nullptr) << text;
    if (!reference) continue;
    int64_t micros = g_date_time_to_unix(reference) * 1000000 + g_date_time_get_microsecond(reference);
    g_date_time_unref(reference);
    EXPECT_EQ(ours->unixMicros(), micros) << text;
    EXPECT_TRUE(ours->isUtc()) << text;
  }
}
