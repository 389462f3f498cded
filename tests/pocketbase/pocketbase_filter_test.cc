// The filter language of the PocketBase stand-in: parsing, evaluation, and filters over HTTP.
#include <gtest/gtest.h>

#include "peers/pocketbase/pb_filter.h"
#include "tests/pocketbase/pb_test_http.h"

using namespace korvel;
using namespace korvel::pbtest;
using korvel::peers::PocketBaseStandIn;
using korvel::peers::pb::Filter;
using korvel::peers::pb::FilterError;

namespace {

// A record with dotted paths resolved by plain lookup.
bool matches(const std::string& filter, const json& record) {
  // Parsing happens first and throws FilterError on malformed text. The evaluator then calls back
  // with a dotted path whenever it needs a value, so this test needs no server or schema.
  return Filter::parse(filter).matches([&](const std::string& path) {
    const json* node = &record;
    size_t start = 0;
    while (true) {
      // For "type.type" the first pass takes "type" from 0 to the dot at 4, and the second starts
      // at 5, finds no dot and takes the rest.
      size_t dot = path.find('.', start);
      std::string key = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      // A missing key, or a step into something that isn't an object, yields null, which "missing
      // = null" relies on. The check must come before the lookup below, since indexing a const
      // object with an absent key is undefined.
      if (!node->is_object() || !node->contains(key)) return json(nullptr);
      node = &(*node)[key];
      if (dot == std::string::npos) return *node;
      start = dot + 1;
    }
  });
}

}  // namespace

TEST(PocketBaseFilter, EvaluatesTheLanguage) {
  // The values cover the kinds the operators must tell apart: text, whole and fractional numbers,
  // a boolean, an empty string, a date-time, text with both quote marks, and a nested object for
  // dotted paths.
  const json rec = {{"title", "Star Wars"},  {"order", 3},          {"rating", 7.5},
                    {"seen", true},          {"season", ""},        {"updated", "2024-01-31T18:22:05"},
                    {"quote", "it's \"x\""}, {"type", {{"type", "stremio_addons"}}}};
  // The precedence cases are chosen so that wrong grouping shows. With order 3, "order = 3 ||
  // order = 1 && order = 2" is true when && binds first, but reading left to right gives (true) &&
  // false, which is false. For dates as text, "2024-01-31T18:22:05" is less than "2024-02-01"
  // because the seventh character, 1, is below 2.
  struct Case {
    const char* filter;
    bool expected;
  } cases[] = {
      {"title = 'Star Wars'", true},
      {"title = \"star wars\"", false},
      {"title != 'Star Wars'", false},
      {"title ~ 'war'", true},  // contains, any case
      {"title ~ 'Star%'", true},
      {"title ~ '%Wars%x'", false},
      {"title !~ 'trek'", true},
      {"order = 3", true},
      {"order = '3'", true},  // numeric text compares as a number
      {"order > 2 && order < 4", true},
      {"order >= 3 && order <= 3", true},
      {"rating > 7.25", true},
      {"order = -3", false},
      {"seen = true", true},
      {"seen = false", false},
      {"season = null", true},  // null is the empty value
      {"season != null", false},
      {"missing = null", true},
      {"title = null", false},
      {"updated >= '2024-01-31T18:22:05'", true},  // date-times compare as text
      {"updated > '2024-01-31T18:22:05'", false},
      {"updated < '2024-02-01'", true},
      {"type.type = 'stremio_addons'", true},
      {"type.type = \"telegram\"", false},
      {"quote = 'it\\'s \"x\"'", true},
      {"quote = \"it's \\\"x\\\"\"", true},
      // && binds tighter than ||; parentheses regroup.
      {"order = 1 && order = 2 || order = 3", true},
      {"order = 3 || order = 1 && order = 2", true},
      {"(order = 3 || order = 1) && order = 2", false},
      {"((title ~ 'star') && (seen = true))", true},
      {"  ", true},
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(matches(c.filter, rec), c.expected) << c.filter;
}

TEST(PocketBaseFilter, MalformedTextIsRefused) {
  // These cover missing operands, unclosed quotes and parentheses, dangling or single operators,
  // bad numbers, empty path segments and text left over after a complete expression.
  for (const char* bad : {"title", "title =", "= 'x'", "title == 'x'", "title = 'x", "title = \"x'", "(title = 'x'",
                          "title = 'x')", "title = 'x' &&", "title = 'x' & order = 1", "|| order = 1",
                          "title = 'x' order = 1", "title ? 'x'", "title = 1.", "title = 12abc", "a..b = 1",
                          "a. = 1", "title = x = y", "title:lower = 'x'", "()", "title = 'x'; drop"}) {
    // Nothing is evaluated here, so the error has to come from parse itself and not from a later
    // match against a record.
    EXPECT_THROW(Filter::parse(bad), FilterError) << bad;
  }
}

TEST(PocketBaseFilter, FiltersOverHttpFollowRelationsAndRefuseUnknownFields) {
  PocketBaseStandIn pb;
  User ann = makeUser(pb, "ann@example.com");
  // The records are crossed on purpose: c1 and L1 lead to the telegram type, c2 and l2 to the
  // stremio one. Each relation filter below therefore has one right answer, and following the
  // wrong link would return the other record.
  std::string stremio = pb.insertRecord("connection_type", {{"title", "S"}, {"icon", "i"}, {"type", "stremio_addons"}})["id"];
  std::string telegram = pb.insertRecord("connection_type", {{"title", "T"}, {"icon", "i"}, {"type", "telegram"}})["id"];
  std::string c1 = pb.insertRecord("connection", {{"title", "one"}, {"type", telegram}, {"user", ann.id}})["id"];
  std::string c2 = pb.insertRecord("connection", {{"title", "two"}, {"type", stremio}, {"user", ann.id}})["id"];
  pb.insertRecord("library", {{"title", "L1"}, {"connection", c1}, {"user", ann.id}, {"connectionType", "telegram"}});
  std::string l2 = pb.insertRecord("library", {{"title", "L2"}, {"connection", c2}, {"user", ann.id}})["id"];

  // The filter is escaped with enc because it contains spaces, quotes and signs that mean
  // something in a query. The checks are EXPECT since an ASSERT can't be used in a function that
  // returns a value.
  auto ids = [&](const std::string& collection, const std::string& filter) {
    Reply r = get(records(pb, collection) + "?filter=" + enc(filter), ann.token);
    EXPECT_EQ(r.status, 200) << filter << " " << r.raw;
    std::vector<std::string> out;
    for (const auto& item : r.body["items"]) out.push_back(item["id"]);
    return out;
  };
  EXPECT_EQ(ids("connection", "type.type = 'stremio_addons'"), std::vector<std::string>{c2});
  EXPECT_EQ(ids("library", "connection.id = \"" + c2 + "\""), std::vector<std::string>{l2});
  // Two relations are followed here, from library to connection and on to its type, before the
  // plain "type" text is compared.
  EXPECT_EQ(ids("library", "connection.type.type = 'stremio_addons'"), std::vector<std::string>{l2});
  // @request.auth.id stands for the id of the user whose token came with the request, here ann. L2
  // is hers as well but has no connectionType, so one record remains.
  EXPECT_EQ(ids("library", "user = @request.auth.id && connectionType = 'telegram'").size(), 1u);
  EXPECT_EQ(ids("connection_type", "type = \"stremio_addons\"").size(), 1u);

  // One case is a syntax error. The others parse but name a field that is unknown, is unknown
  // behind a relation, goes through plain text, or belongs to another collection. They all get the
  // same 400 shape.
  for (const char* bad : {"title = ", "nosuchfield = 1", "connection.nosuch = 1", "title.x = 1", "@collection.users.id = 1"}) {
    Reply r = get(records(pb, "library") + "?filter=" + enc(bad), ann.token);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body["status"], 400);
    EXPECT_TRUE(r.body["message"].is_string());
  }
  // Hidden fields are not there to probe.
  EXPECT_EQ(get(records(pb, "users") + "?filter=" + enc("password != ''"), ann.token).status, 400);
}

TEST(PocketBaseFilter, WatchHistoryImportFilterOnClientDates) {
  PocketBaseStandIn pb;
  User ann = makeUser(pb, "ann@example.com");
  User bob = makeUser(pb, "bob@example.com");
  // Records are posted as their owner. Hashing the original id gives every entry its own 40-digit
  // id, so the four entries can't clash.
  auto add = [&](const User& u, const std::string& originalId, const std::string& updated) {
    gchar* key = g_compute_checksum_for_string(G_CHECKSUM_SHA1, (originalId + "::").c_str(), -1);
    Reply r = postJson(records(pb, "watch_history"),
                       {{"id", key}, {"originalId", originalId}, {"progress", 10}, {"duration", 60.5},
                        {"season", nullptr}, {"episode", nullptr}, {"user", u.id}, {"updated", updated}},
                       u.token);
    g_free(key);
    EXPECT_EQ(r.status, 200) << r.raw;
  };
  // The times sit around the bound used below: tt1 is earlier, tt2 is exactly on it and tt3 is
  // later by hours. Bob's tt4 is later still, so it tests the user condition.
  add(ann, "tt1", "2024-01-31T09:00:00");
  add(ann, "tt2", "2024-01-31T18:22:05");
  add(ann, "tt3", "2024-02-01T00:00:00.5");
  add(bob, "tt4", "2024-03-01T00:00:00");

  // Dates compare as the stored text, so a bound is written in the server's own form.
  std::string filter = "user = \"" + ann.id + "\" && updated >= \"2024-01-31 18:22:05.000Z\"";
  Reply r = get(records(pb, "watch_history") + "?page=1&perPage=50&sort=-updated&filter=" + enc(filter), ann.token);
  ASSERT_EQ(r.status, 200) << r.raw;
  // tt2 stays in because >= includes the bound, and sorting by -updated puts the newer tt3 first.
  ASSERT_EQ(r.body["items"].size(), 2u);
  EXPECT_EQ(r.body["items"][0]["originalId"], "tt3");
  EXPECT_EQ(r.body["items"][0]["updated"], "2024-02-01 00:00:00.500Z");  // normalised as the server stores it
  EXPECT_EQ(r.body["items"][1]["originalId"], "tt2");
  // Text fields read back empty, not null, like PocketBase's.
  EXPECT_EQ(r.body["items"][0]["season"], "");
  EXPECT_EQ(r.body["items"][0]["duration"], 60.5);
}
