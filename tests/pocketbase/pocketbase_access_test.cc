// Per-user access rules of the PocketBase stand-in, relations and cascades.
#include <gtest/gtest.h>

#include "tests/pocketbase/pb_test_http.h"

using namespace korvel;
using namespace korvel::pbtest;
using korvel::peers::PocketBaseStandIn;

namespace {

struct TwoUsers : ::testing::Test {
  PocketBaseStandIn pb;
  User ann = makeUser(pb, "ann@example.com");
  User bob = makeUser(pb, "bob@example.com");
  std::string typeId = pb.insertRecord("connection_type", {{"title", "Stremio"}, {"icon", "i"}, {"type", "stremio_addons"}})["id"];

  // Creates the connection through the API with the user's own token, so the create rule runs too.
  // EXPECT is used because gtest's ASSERT macros need a function returning void; after a failure
  // the caller gets an empty id and goes on.
  std::string connectionOf(const User& u, const std::string& title) {
    Reply r = postJson(records(pb, "connection"),
                       {{"title", title}, {"type", typeId}, {"user", u.id}, {"config", R"({"addons":[]})"}}, u.token);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body.value("id", "");
  }
};

}  // namespace

TEST_F(TwoUsers, EachUserSeesAndWritesOnlyTheirOwnRecords) {
  std::string annConn = connectionOf(ann, "Ann's");
  std::string bobConn = connectionOf(bob, "Bob's");
  Reply lib = postJson(records(pb, "library"),
                       {{"title", "Films"}, {"connection", annConn}, {"user", ann.id}, {"types", {"video"}}}, ann.token);
  ASSERT_EQ(lib.status, 200) << lib.raw;
  std::string annLib = lib.body["id"];

  // Bob has no library yet, so for that collection the inner loop has nothing to compare and
  // passes on an empty list. The two counts after the loop close that gap.
  for (const char* collection : {"connection", "library"}) {
    Reply bobs = get(records(pb, collection), bob.token);
    ASSERT_EQ(bobs.status, 200);
    for (const auto& item : bobs.body["items"]) EXPECT_EQ(item["user"], bob.id) << collection;
  }
  // Two connections exist by now, one for each user, so a total of 1 shows that the count too
  // leaves out records the user may not see.
  EXPECT_EQ(get(records(pb, "connection"), ann.token).body["totalItems"], 1);
  EXPECT_EQ(get(records(pb, "library"), bob.token).body["totalItems"], 0);

  // The whole body is compared, not just the status, so a refusal cannot give away through its
  // wording that the record exists.
  const std::string notFound = R"({"status":404,"message":"The requested resource wasn't found.","data":{}})";
  struct Attempt {
    const char* what;
    std::string method, url;
    std::optional<json> body;
  } attempts[] = {
      {"get", "GET", records(pb, "connection") + "/" + annConn, std::nullopt},
      {"update", "PATCH", records(pb, "connection") + "/" + annConn, json{{"title", "mine now"}}},
      {"delete", "DELETE", records(pb, "library") + "/" + annLib, std::nullopt},
      {"update library", "PATCH", records(pb, "library") + "/" + annLib, json{{"title", "mine now"}}},
      {"take library over", "PATCH", records(pb, "library") + "/" + annLib, json{{"user", bob.id}, {"connection", bobConn}}},
      {"get user", "GET", records(pb, "users") + "/" + ann.id, std::nullopt},
      {"update user", "PATCH", records(pb, "users") + "/" + ann.id, json{{"name", "x"}}},
  };
  // Each attempt is sent with Bob's token against a record of Ann's. Reading, changing and
  // deleting must look the same from outside: 404, and not 403 for the writes.
  for (const auto& a : attempts) {
    Reply r = call(a.method, a.url, bob.token, a.body ? std::optional(HttpBody::json(a.body->dump())) : std::nullopt);
    EXPECT_EQ(r.status, 404) << a.what;
    EXPECT_EQ(r.raw, notFound) << a.what;
  }
  // A 404 alone does not prove that nothing was written, so the stored records are read back. The
  // library must have survived the delete and kept its title and owner.
  EXPECT_EQ(pb.record("connection", annConn)->at("title"), "Ann's");
  EXPECT_TRUE(pb.record("library", annLib).has_value());
  EXPECT_EQ(pb.record("library", annLib)->at("title"), "Films");
  EXPECT_EQ(pb.record("library", annLib)->at("user"), ann.id);

  // Users list only themselves.
  Reply users = get(records(pb, "users"), bob.token);
  ASSERT_EQ(users.body["items"].size(), 1u);
  EXPECT_EQ(users.body["items"][0]["id"], bob.id);

  // No record is created for, or handed over to, somebody else.
  Reply forAnn = postJson(records(pb, "connection"), {{"title", "gift"}, {"type", typeId}, {"user", ann.id}}, bob.token);
  EXPECT_EQ(forAnn.status, 400);
  EXPECT_EQ(forAnn.body["message"], "Failed to create record.");
  // Bob owns this connection, yet giving it away is answered with 404, unlike the refused create
  // above, which is a 400.
  Reply handOver = patchJson(records(pb, "connection") + "/" + bobConn, {{"user", ann.id}}, bob.token);
  EXPECT_EQ(handOver.status, 404);
  EXPECT_EQ(pb.record("connection", bobConn)->at("user"), bob.id);

  // Nor a library of one's own on somebody else's connection (the rule follows the relation).
  Reply bobLib = postJson(records(pb, "library") + "?expand=connection",
                          {{"title", "peek"}, {"connection", annConn}, {"user", bob.id}}, bob.token);
  // The user field names Bob himself, so the refusal has to come from the connection. With expand
  // in the URL, a successful create could have returned Ann's connection inside the reply.
  EXPECT_EQ(bobLib.status, 400) << bobLib.raw;
  EXPECT_EQ(bobLib.body["message"], "Failed to create record.");
  // The counterpart to the refusal above: the same kind of library on Bob's own connection is
  // accepted.
  Reply onOwn = postJson(records(pb, "library"), {{"title", "mine"}, {"connection", bobConn}, {"user", bob.id}}, bob.token);
  EXPECT_EQ(onOwn.status, 200) << onOwn.raw;
  // A library of Ann's that sits on Bob's connection (put there behind the rules' back) is not
  // hers to update: the update rule follows the relation too.
  std::string astray = pb.insertRecord("library", {{"title", "astray"}, {"connection", bobConn}, {"user", ann.id}})["id"];
  EXPECT_EQ(patchJson(records(pb, "library") + "/" + astray, {{"title", "x"}}, ann.token).status, 404);
  EXPECT_EQ(pb.record("library", astray)->at("title"), "astray");
  // Ann's library "Films" matches this filter, but Bob may not see it, so the total must stay 0;
  // otherwise filters could be used to probe other users' titles. The value is in double quotes
  // because the title holds an apostrophe, and enc makes the expression fit for a URL.
  Reply filtered = get(records(pb, "library") + "?filter=" + enc("connection.title = \"Ann's\""), bob.token);
  EXPECT_EQ(filtered.body["totalItems"], 0);
}

TEST_F(TwoUsers, SharedCollectionsAreReadOnlyForSignedInUsers) {
  // The fixture already holds one connection_type; adding one ai_action lets the loop expect a
  // total of 1 for both collections.
  pb.insertRecord("ai_action", {{"title", "Summarize"}, {"description", "Short"}});
  for (const char* collection : {"connection_type", "ai_action"}) {
    Reply signedIn = get(records(pb, collection), ann.token);
    EXPECT_EQ(signedIn.body["totalItems"], 1) << collection;
    Reply guest = get(records(pb, collection));
    // A guest's list request is not an error: it succeeds and comes back empty, although a record
    // exists.
    EXPECT_EQ(guest.status, 200) << collection;
    EXPECT_EQ(guest.body["totalItems"], 0) << collection;
    Reply write = postJson(records(pb, collection), {{"title", "mine"}}, ann.token);
    // A write to these collections gets 403, while a connection refused because of its user gets
    // 400 on create and 404 on update.
    EXPECT_EQ(write.status, 403) << collection;
    EXPECT_EQ(write.raw, R"({"status":403,"message":"Only superusers can perform this action.","data":{}})");
  }
  Reply edit = patchJson(records(pb, "connection_type") + "/" + typeId, {{"type", "telegram"}}, ann.token);
  EXPECT_EQ(edit.status, 403);
  EXPECT_EQ(pb.record("connection_type", typeId)->at("type"), "stremio_addons");

  // Guests may sign up but write nothing else.
  Reply guestConn = postJson(records(pb, "connection"), {{"title", "x"}, {"type", typeId}, {"user", ann.id}});
  EXPECT_EQ(guestConn.status, 400);
  // The fixture makes no connections, so an empty collection proves that the guest's request
  // stored nothing.
  EXPECT_TRUE(pb.records("connection").empty());
}

TEST_F(TwoUsers, RelationsMustExistAndDeletesCascade) {
  // The made-up id has 15 characters, the length of a real record id, so what is wrong with it is
  // that no such record exists.
  Reply dangling = postJson(records(pb, "connection"), {{"title", "x"}, {"type", "nosuchtype00000"}, {"user", ann.id}},
                            ann.token);
  EXPECT_EQ(dangling.status, 400);
  EXPECT_EQ(dangling.body["data"]["type"]["code"], "validation_missing_rel_records");
  Reply untyped = postJson(records(pb, "connection"), {{"title", "x"}, {"user", ann.id}}, ann.token);
  // A relation left out has a different code from one that points nowhere. If the key were missing
  // from the reply, the non-const operator[] would yield null and the check would fail without
  // throwing.
  EXPECT_EQ(untyped.body["data"]["type"]["code"], "validation_required");

  std::string conn = connectionOf(ann, "Ann's");
  // Nothing fills the connection's type name in, as on a plain server.
  Reply lib = postJson(records(pb, "library"), {{"title", "A"}, {"connection", conn}, {"user", ann.id}}, ann.token);
  ASSERT_EQ(lib.status, 200);
  EXPECT_EQ(lib.body["connectionType"], "");
  EXPECT_EQ(lib.body["order"], 0);
  std::string libId = lib.body["id"];

  // A connection type still in use cannot go; a connection takes its libraries with it.
  EXPECT_THROW(pb.deleteRecord("connection_type", typeId), std::exception);
  EXPECT_TRUE(pb.record("connection_type", typeId).has_value());
  Reply gone = call("DELETE", records(pb, "connection") + "/" + conn, ann.token);
  EXPECT_EQ(gone.status, 204);
  EXPECT_TRUE(gone.raw.empty());
  // The library was not deleted by a request of its own; it went with its connection.
  EXPECT_FALSE(pb.record("library", libId).has_value());
  // Deleting the same connection again gives 404, the answer a user also gets for somebody else's
  // record.
  EXPECT_EQ(call("DELETE", records(pb, "connection") + "/" + conn, ann.token).status, 404);
}
