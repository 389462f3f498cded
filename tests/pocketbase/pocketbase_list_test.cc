// Paging, totals, sort and expand of the PocketBase stand-in's list and get.
#include <gtest/gtest.h>

#include <set>

#include "tests/pocketbase/pb_test_http.h"

using namespace korvel;
using namespace korvel::pbtest;
using korvel::peers::PocketBaseStandIn;

namespace {

// A server with one user and the type and connection that library records refer to. The
// initialisers depend on one another from top to bottom, so their order has to stay.
struct Libraries : ::testing::Test {
  PocketBaseStandIn pb;
  User ann = makeUser(pb, "ann@example.com");
  std::string typeId = pb.insertRecord("connection_type", {{"title", "S"}, {"icon", "i"}, {"type", "stremio_addons"}})["id"];
  std::string connId = pb.insertRecord("connection", {{"title", "C"}, {"type", typeId}, {"user", ann.id}})["id"];

  void add(const std::string& title, int order) {
    pb.insertRecord("library", {{"title", title}, {"order", order}, {"connection", connId}, {"user", ann.id}});
  }
  // Returns the titles in the order of the reply, so comparing the vectors checks sorting as well
  // as content.
  std::vector<std::string> titles(const std::string& query) {
    Reply r = get(records(pb, "library") + query, ann.token);
    EXPECT_EQ(r.status, 200) << query << " " << r.raw;
    std::vector<std::string> out;
    for (const auto& item : r.body["items"]) out.push_back(item["title"]);
    return out;
  }
};

}  // namespace

TEST_F(Libraries, PagesTotalsAndSkipTotal) {
  // Bob's library exists to be left out: a total of 602 would mean that ann's list counts records
  // she can't see.
  User bob = makeUser(pb, "bob@example.com");
  for (int i = 0; i < 601; ++i) add("L" + std::to_string(i), i);
  std::string bobConn = pb.insertRecord("connection", {{"title", "B"}, {"type", typeId}, {"user", bob.id}})["id"];
  pb.insertRecord("library", {{"title", "Bob's"}, {"connection", bobConn}, {"user", bob.id}});

  // 601 records make the last page uneven. At 100 a page there are 7 pages and the seventh holds
  // one record; at 30 there are 21. Page 8 is past the end, yet it answers 200 with no items and
  // keeps its page number. With skipTotal both totals are -1.
  struct Case {
    std::string query;
    int page, perPage, totalItems, totalPages;
    size_t items;
    std::string first;
  } cases[] = {
      {"", 1, 30, 601, 21, 30, "L0"},
      {"?page=2&perPage=100", 2, 100, 601, 7, 100, "L100"},
      {"?page=7&perPage=100", 7, 100, 601, 7, 1, "L600"},
      {"?page=8&perPage=100", 8, 100, 601, 7, 0, ""},
      {"?perPage=1000", 1, 1000, 601, 1, 601, "L0"},
      {"?perPage=5000", 1, 1000, 601, 1, 601, "L0"},  // at most 1000 a page
      {"?page=2&perPage=500&skipTotal=1", 2, 500, -1, -1, 101, "L500"},
      {"?perPage=1&skipTotal=true", 1, 1, -1, -1, 1, "L0"},
      {"?page=0&perPage=0", 1, 30, 601, 21, 30, "L0"},
      {"?page=abc", 1, 30, 601, 21, 30, "L0"},
  };
  for (const auto& c : cases) {
    Reply r = get(records(pb, "library") + c.query, ann.token);
    ASSERT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(r.body["page"], c.page) << c.query;
    EXPECT_EQ(r.body["perPage"], c.perPage) << c.query;
    EXPECT_EQ(r.body["totalItems"], c.totalItems) << c.query;
    EXPECT_EQ(r.body["totalPages"], c.totalPages) << c.query;
    // This has to stop the test on a wrong count, because the next line reads the first item.
    ASSERT_EQ(r.body["items"].size(), c.items) << c.query;
    if (c.items) EXPECT_EQ(r.body["items"][0]["title"], c.first) << c.query;
  }
  // The client's full-list loop sees every record exactly once.
  std::set<std::string> seen;
  // A page shorter than 500 ends the loop, so it runs twice here, with 500 and then 101 records.
  // The insert reports false for an id already seen, which catches pages that overlap.
  for (int page = 1;; ++page) {
    Reply r = get(records(pb, "library") + "?perPage=500&skipTotal=1&page=" + std::to_string(page), ann.token);
    for (const auto& item : r.body["items"]) EXPECT_TRUE(seen.insert(item["id"].get<std::string>()).second);
    if (r.body["items"].size() < 500) break;
  }
  EXPECT_EQ(seen.size(), 601u);
  // The wrapper's keys come in PocketBase's order.
  EXPECT_EQ(get(records(pb, "library") + "?perPage=1", ann.token).raw.rfind(R"({"page":1,"perPage":1,"totalItems":601,"totalPages":601,"items":[)", 0), 0u);
}

TEST_F(Libraries, SortsByCommaListsInEitherDirection) {
  // The values are picked so that sorts differ: b and a tie at 2 and keep their stored order in
  // both directions, 10 would come before 2 as text, and the capital B sorts ahead of the small
  // letters.
  add("b", 2);
  add("a", 2);
  add("c", 1);
  add("B", 10);
  struct Case {
    std::string sort;
    std::vector<std::string> expected;
  } cases[] = {
      {"", {"b", "a", "c", "B"}},  // as stored
      {"order", {"c", "b", "a", "B"}},
      {"+order", {"c", "b", "a", "B"}},
      {"-order", {"B", "b", "a", "c"}},  // numbers, not text: 10 after 2
      {"order,title", {"c", "a", "b", "B"}},
      {"-order,-title", {"B", "b", "a", "c"}},
      {" +order , -title ", {"c", "b", "a", "B"}},
      {"title", {"B", "a", "b", "c"}},
      {"-created,title", {"B", "c", "a", "b"}},
  };
  // Created times can tie within a millisecond; give them an order.
  int n = 0;
  for (const auto& lib : pb.records("library"))
    pb.patchRecord("library", lib["id"], {{"created", "2024-01-01 00:00:0" + std::to_string(n++) + ".000Z"}});
  for (const auto& c : cases) EXPECT_EQ(titles("?sort=" + enc(c.sort)), c.expected) << c.sort;
  // A '+' sent raw in the query is a space, and still ascending.
  EXPECT_EQ(titles("?sort=+order,title"), (std::vector<std::string>{"c", "a", "b", "B"}));
  // Unlike an unknown expand, an unknown sort field is an error, also behind a relation, and
  // request values can't be sorted on.
  for (const char* bad : {"nosuch", "-connection.nosuch", "@request.auth.id"})
    EXPECT_EQ(get(records(pb, "library") + "?sort=" + enc(bad), ann.token).status, 400) << bad;
  // The filter drops B, whose order is 10, and the sort still applies to what is left. Compared as
  // text, 10 would come before 2 as well as before 10's neighbours, so the numbers matter here
  // too.
  EXPECT_EQ(titles("?sort=-order&filter=" + enc("order < 10")), (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(Libraries, ExpandsRelationsNestedAndOnGetOne) {
  add("Films", 0);
  std::string libId = pb.records("library")[0]["id"];
  // A comma separates the paths and a dot nests them, so the type has to appear inside the
  // expanded connection, not beside it.
  Reply one = get(records(pb, "library") + "/" + libId + "?expand=" + enc("connection.type,user"), ann.token);
  ASSERT_EQ(one.status, 200);
  const json& conn = one.body["expand"]["connection"];
  EXPECT_EQ(conn["id"], connId);
  EXPECT_EQ(conn["collectionName"], "connection");
  EXPECT_EQ(conn["expand"]["type"]["type"], "stremio_addons");
  EXPECT_EQ(one.body["expand"]["user"]["email"], "ann@example.com");
  // Expanding must hide the same fields as reading the user directly would; otherwise a relation
  // would expose the password field.
  EXPECT_FALSE(one.body["expand"]["user"].contains("password"));
  // The relation field itself stays the id.
  EXPECT_EQ(one.body["connection"], connId);

  Reply listed = get(records(pb, "connection") + "?expand=type", ann.token);
  EXPECT_EQ(listed.body["items"][0]["expand"]["type"]["id"], typeId);
  // Without expand there is no "expand" member; unknown expands are ignored.
  EXPECT_FALSE(get(records(pb, "connection"), ann.token).body["items"][0].contains("expand"));
  // One name is unknown and the other is a plain text field. Neither can be expanded, so the
  // request succeeds and no empty "expand" member is added.
  Reply unknown = get(records(pb, "connection") + "?expand=nosuch,title", ann.token);
  EXPECT_EQ(unknown.status, 200);
  EXPECT_FALSE(unknown.body["items"][0].contains("expand"));

  // Every record carries the system fields and PocketBase's date form.
  const json& lib = one.body;
  for (const char* key : {"id", "collectionId", "collectionName", "created", "updated"}) EXPECT_TRUE(lib.contains(key)) << key;
  EXPECT_EQ(lib["collectionName"], "library");
  std::string created = lib["created"];
  // A form such as "2024-01-01 00:00:00.000Z" has 24 characters, with the space at index 10 and
  // the point at 19. The length is asserted first because the next checks index into the text.
  ASSERT_EQ(created.size(), 24u) << created;
  EXPECT_EQ(created[10], ' ');
  EXPECT_EQ(created.substr(19, 1), ".");
  EXPECT_EQ(created.back(), 'Z');

  // The id has the usual 15 characters, so the 404 is about a record that doesn't exist and not
  // about a malformed id.
  EXPECT_EQ(get(records(pb, "library") + "/nosuchrecord000", ann.token).status, 404);
  EXPECT_EQ(get(pb.baseUrl() + "/api/collections/nosuch/records", ann.token).status, 404);
}
