// The stand-in is built from the schema file a real server imports: a copy with a rule, a limit,
// an index, a field and the token duration changed makes a stand-in that follows each change.
#include <gtest/gtest.h>

#include <fstream>

#include "peers/pocketbase/pb_collections.h"
#include "peers/pocketbase/pb_crypto.h"
#include "tests/pocketbase/pb_test_http.h"
#include "tests/support/temp_dir.h"

using namespace korvel;
using namespace korvel::pbtest;
using korvel::peers::PocketBaseStandIn;
using korvel::testing::TempDir;
using nlohmann::json;

namespace {

// Parses the file anew at each call, so a test can edit its result without touching another's. A
// file that can't be opened yields an empty stream, on which json::parse throws.
json standardSchema() {
  std::ifstream in(peers::pb::Schema::standardPath());
  return json::parse(in);
}

// Returns a reference into the caller's schema, so an assignment through it edits that schema in
// place. A name that isn't there throws, rather than leaving the schema unedited and the test
// proving nothing.
json& collection(json& schema, const std::string& name) {
  for (auto& c : schema)
    if (c["name"] == name) return c;
  throw std::runtime_error("no collection " + name);
}

// Works like collection() one level down. The reference points into the "fields" array and is good
// only until that array gains or loses an element.
json& field(json& c, const std::string& name) {
  for (auto& f : c["fields"])
    if (f["name"] == name) return f;
  throw std::runtime_error("no field " + name);
}

double tokenExp(const std::string& token) {
  // The payload is the part between the first and the last dot: for "aaa.bbb.ccc" the dots are at
  // 3 and 7, so substr(4, 3) gives "bbb".
  auto payload = peers::pb::base64UrlDecode(token.substr(token.find('.') + 1, token.rfind('.') - token.find('.') - 1));
  return json::parse(*payload)["exp"].get<double>();
}

struct Schemas : ::testing::Test {
  TempDir dir;
  std::string write(const json& schema) {
    std::string path = dir.path() + "/schema.json";
    std::ofstream(path) << schema.dump(2);
    return path;
  }
  std::unique_ptr<PocketBaseStandIn> standIn(const json& schema) {
    PocketBaseStandIn::Options o;
    o.schemaPath = write(schema);
    return std::make_unique<PocketBaseStandIn>(o);
  }
  // A library as the client creates it, on a connection of the user's own.
  static Reply makeLibrary(PocketBaseStandIn& pb, const User& u, const std::string& title, json extra = json::object()) {
    std::string type = pb.records("connection_type").empty()
                           ? pb.insertRecord("connection_type", {{"title", "S"}, {"type", "stremio_addons"}})["id"]
                           : pb.records("connection_type")[0]["id"];
    std::string conn = pb.insertRecord("connection", {{"title", "c"}, {"type", type}, {"user", u.id}})["id"];
    json body = {{"title", title}, {"connection", conn}, {"user", u.id}};
    // Merged last, so a key in `extra` adds to the body or replaces one of the defaults above.
    body.update(extra);
    return postJson(records(pb, "library"), body, u.token);
  }
};

TEST_F(Schemas, TheStandardSchemaAndAnEditedCopyEachGetTheirOwnRules) {
  json schema = standardSchema();
  auto standard = std::make_unique<PocketBaseStandIn>();
  User ann = makeUser(*standard, "ann@example.com");
  standard->insertRecord("ai_action", {{"title", "Summarize"}});
  EXPECT_EQ(get(records(*standard, "ai_action"), ann.token).body["totalItems"], 1);
  EXPECT_EQ(makeLibrary(*standard, ann, std::string(300, 'x')).status, 200) << "a title of 300 is within 5000";

  // A rule: only superusers list the actions. A limit: titles of at most 10. A field: libraries
  // gain "note", lose "icon". An index: connection types may share their type name.
  collection(schema, "ai_action")["listRule"] = nullptr;
  // This edit comes before the erase and push_back below, which move elements of the same array
  // and would leave a kept field reference dangling.
  field(collection(schema, "library"), "title")["max"] = 10;
  auto& fields = collection(schema, "library")["fields"];
  for (auto it = fields.begin(); it != fields.end(); ++it)
    if ((*it)["name"] == "icon") {
      // Erasing invalidates the iterator, so the loop must end here instead of advancing it.
      fields.erase(it);
      break;
    }
  // A "max" of 0 sets no limit: the four characters of "kept" are accepted further down.
  fields.push_back({{"name", "note"}, {"type", "text"}, {"required", false}, {"hidden", false}, {"max", 0}});
  collection(schema, "connection_type")["indexes"] = json::array();
  collection(schema, "users")["authToken"]["duration"] = 120;

  auto edited = standIn(schema);
  User bob = makeUser(*edited, "bob@example.com");
  edited->insertRecord("ai_action", {{"title", "Summarize"}});
  Reply actions = get(records(*edited, "ai_action"), bob.token);
  EXPECT_EQ(actions.status, 403);
  EXPECT_EQ(actions.body["message"], "Only superusers can perform this action.");

  // "eleven char" has 11 characters, one over the edited limit; "ten chars!" below has exactly 10
  // and passes, which pins both sides of the boundary.
  Reply tooLong = makeLibrary(*edited, bob, "eleven char");
  EXPECT_EQ(tooLong.status, 400);
  EXPECT_EQ(tooLong.body["data"]["title"]["code"], "validation_length_too_long") << tooLong.raw;
  EXPECT_EQ(tooLong.body["data"]["title"]["message"], "Must be no more than 10 character(s).");

  // A key the schema doesn't know is ignored, not refused: the create succeeds and "icon" is
  // merely absent from the answer.
  Reply withNote = makeLibrary(*edited, bob, "ten chars!", {{"note", "kept"}, {"icon", "dropped"}});
  ASSERT_EQ(withNote.status, 200) << withNote.raw;
  EXPECT_EQ(withNote.body["note"], "kept");
  EXPECT_FALSE(withNote.body.contains("icon"));
  EXPECT_TRUE(get(records(*standard, "library"), ann.token).body["items"][0].contains("icon"))
      << "the standard stand-in keeps its own schema";

  // The first stremio_addons record came from makeLibrary above, so this one is the duplicate.
  EXPECT_THROW(standard->insertRecord("connection_type", {{"title", "again"}, {"type", "stremio_addons"}}), std::exception)
      << "unique by the standard index";
  // The refused library had already inserted its type and the accepted one reused it, so this
  // second record brings the count to 2.
  edited->insertRecord("connection_type", {{"title", "again"}, {"type", "stremio_addons"}});
  EXPECT_EQ(edited->records("connection_type").size(), 2u);

  // g_get_real_time counts microseconds, hence the division by 1e6. The 30 seconds of tolerance
  // cover the time since makeUser obtained the token; 604800 is 7 * 24 * 3600.
  EXPECT_NEAR(tokenExp(bob.token), double(g_get_real_time()) / 1e6 + 120, 30);
  EXPECT_NEAR(tokenExp(ann.token), double(g_get_real_time()) / 1e6 + 604800, 30) << "the schema's seven days";
}

TEST_F(Schemas, EmailLetterCaseMattersExactlyAsTheIndexSays) {
  json schema = standardSchema();
  auto& indexes = collection(schema, "users")["indexes"];
  // Taken by reference so that the assignment to `sql` lands in the schema; `text` is a copy to
  // search and cut.
  for (auto& sql : indexes) {
    std::string text = sql;
    if (text.find("idx_email_") != std::string::npos) {
      auto at = text.find(" COLLATE NOCASE");
      // Must stop the test here, since erase() with npos as its position would throw and hide the
      // reason.
      ASSERT_NE(at, std::string::npos) << "the shipped e-mail index ignores case: " << text;
      sql = text.erase(at, std::string(" COLLATE NOCASE").size());
    }
  }
  struct Case {
    const char* what;
    bool noCase;
  } cases[] = {{"shipped schema, COLLATE NOCASE", true}, {"index without NOCASE", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto pb = c.noCase ? std::make_unique<PocketBaseStandIn>() : standIn(schema);
    makeUser(*pb, "demo@korvel.local");
    EXPECT_FALSE(signIn(*pb, "demo@korvel.local", "secret-pass-1").empty());
    // signIn gives an empty token on failure, so the upper-case address must work exactly when the
    // index ignores case.
    EXPECT_EQ(!signIn(*pb, "DEMO@korvel.local", "secret-pass-1").empty(), c.noCase);
    // Differs from the stored address only in its capital D: a duplicate under NOCASE (400), a
    // second account without it (200).
    Reply twin = postJson(records(*pb, "users"),
                          {{"email", "Demo@korvel.local"}, {"password", "secret-pass-2"}, {"passwordConfirm", "secret-pass-2"}});
    EXPECT_EQ(twin.status, c.noCase ? 400 : 200) << twin.raw;
    if (c.noCase) EXPECT_EQ(twin.body["data"]["email"]["code"], "validation_not_unique");
  }
}

TEST_F(Schemas, ASchemaTheStandInCannotReadIsRefusedAtStart) {
  json schema = standardSchema();
  // Points the relation at a collection id that the schema doesn't define.
  field(collection(schema, "library"), "connection")["collectionId"] = "nosuchcollection";
  PocketBaseStandIn::Options o;
  o.schemaPath = write(schema);
  EXPECT_THROW(PocketBaseStandIn pb(o), std::runtime_error);
  o.schemaPath = dir.path() + "/missing.json";
  EXPECT_THROW(PocketBaseStandIn pb(o), std::runtime_error);
  // Starts from the unedited schema again; with the broken relation still in place, the throw
  // would say nothing about the rule.
  json badRule = standardSchema();
  collection(badRule, "library")["listRule"] = "user = = @request.auth.id";
  o.schemaPath = write(badRule);
  EXPECT_THROW(PocketBaseStandIn pb(o), std::runtime_error);
}

}  // namespace
