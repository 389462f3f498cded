// What the stand-in refuses in the users collection, as a real PocketBase does: usernames, password
// changes, e-mail changes and avatar files.
#include <gtest/gtest.h>

#include "peers/pocketbase/pb_collections.h"
#include "tests/pocketbase/pb_test_http.h"

using namespace korvel;
using namespace korvel::pbtest;
using korvel::peers::PocketBaseStandIn;

namespace {

// Exercises the checks on user accounts: which usernames are accepted, what a password change
// demands and which tokens it ends, how an address may change, and which avatar files are stored.
// Each test starts its own server and mostly walks a table of bad requests, comparing the status
// and the error code of the field at fault. The helpers build image bytes of a chosen size, upload
// them as a multipart form and pull a field's code out of a reply. Refused requests are followed
// by checks that the account still works as before, so the order of steps within a test matters.
std::string pngBytes(size_t size = 80) {
  // The length 16 is passed explicitly because the literal contains zero bytes, at which a plain C
  // string would end.
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // The result is exactly size bytes long, so a limit can be tested to the byte; a size below 16
  // is raised so that the header is not cut.
  bytes.resize(std::max<size_t>(size, bytes.size()), '\x01');
  return bytes;
}

// The file name and declared type are passed apart from the bytes, so a test can make them
// contradict the content.
Reply uploadAvatar(const std::string& url, const std::string& token, const std::string& bytes, const std::string& name,
                   const std::string& type) {
  MultipartPart p;
  p.name = "avatar";
  p.value = bytes;
  p.fileName = name;
  p.contentType = type;
  return call("PATCH", url, token, HttpBody::multipart({p}));
}

std::string errorCode(const Reply& r, const std::string& field) {
  // The const operator[] of the JSON type must not be used on a missing key, so each level is
  // checked first. A successful reply or one without the field gives an empty string.
  if (!r.body.is_object() || !r.body.contains("data") || !r.body["data"].contains(field)) return "";
  return r.body["data"][field].value("code", "");
}

}  // namespace

TEST(PocketBaseAccountRules, AUsernameIsFilledInWhenLeftOutAndSignsInLikeTheAddress) {
  PocketBaseStandIn pb;
  Reply made = postJson(records(pb, "users"), {{"email", "ann@example.com"}, {"password", "secret-pass"},
                                               {"passwordConfirm", "secret-pass"}});
  ASSERT_EQ(made.status, 200) << made.raw;
  std::string username = made.body.value("username", "");
  // rfind with position 0 looks for the prefix at the very start, so this is a "begins with" test.
  // The size check then requires something after the five letters of "users", and the upper-case
  // variant below relies on this prefix as well.
  EXPECT_EQ(username.rfind("users", 0), 0u) << username;
  EXPECT_GT(username.size(), 5u);

  EXPECT_FALSE(signIn(pb, "ann@example.com", "secret-pass").empty());
  EXPECT_FALSE(signIn(pb, username, "secret-pass").empty());
  // Signing in by username must still check the password.
  EXPECT_TRUE(signIn(pb, username, "wrong-pass").empty());

  // Taken regardless of case (the index is COLLATE NOCASE), or not a username at all.
  struct Bad {
    std::string wanted;
    const char* code;
  } bad[] = {{username, "validation_not_unique"},
             {std::string("USERS") + username.substr(5), "validation_not_unique"},
             {"a b", "validation_invalid_format"},
             {"ab", "validation_length_too_short"}};
  for (const auto& b : bad) {
    // The address is built from the length of the name: "a b" gives bob3 and "ab" gives bob2. The
    // first two names are equally long and share an address, which stays free because no case
    // creates a user.
    Reply r = postJson(records(pb, "users"), {{"email", "bob" + std::to_string(b.wanted.size()) + "@example.com"},
                                              {"username", b.wanted}, {"password", "secret-pass"},
                                              {"passwordConfirm", "secret-pass"}});
    EXPECT_EQ(r.status, 400) << b.wanted;
    EXPECT_EQ(errorCode(r, "username"), b.code) << b.wanted;
  }
}

TEST(PocketBaseAccountRules, APasswordChangeNeedsTheOldPasswordAndEndsEveryEarlierToken) {
  PocketBaseStandIn pb;
  User ann = makeUser(pb, "ann@example.com", "old-password");
  std::string own = records(pb, "users") + "/" + ann.id;
  // A second session, opened before the change and not used to make it, to show later that the
  // change ends more than the token it was sent with.
  std::string otherSession = signIn(pb, ann.email, "old-password");

  struct Case {
    const char* name;
    json body;
    const char* code;
  } refused[] = {
      {"without", {{"password", "new-password"}, {"passwordConfirm", "new-password"}}, "validation_required"},
      {"wrong", {{"password", "new-password"}, {"passwordConfirm", "new-password"}, {"oldPassword", "old-passwort"}},
       "validation_invalid_old_password"},
  };
  for (const auto& c : refused) {
    Reply r = patchJson(own, c.body, ann.token);
    EXPECT_EQ(r.status, 400) << c.name;
    EXPECT_EQ(r.body["message"], "Failed to update record.") << c.name;
    EXPECT_EQ(errorCode(r, "oldPassword"), c.code) << c.name << " " << r.raw;
    // A refused change must leave the stored password alone, so the old one is tried after each
    // case.
    EXPECT_FALSE(signIn(pb, ann.email, "old-password").empty()) << c.name;
  }
  // A refused change leaves the sessions working.
  EXPECT_EQ(get(own, ann.token).status, 200);

  Reply changed = patchJson(
      own, {{"password", "new-password"}, {"passwordConfirm", "new-password"}, {"oldPassword", "old-password"}}, ann.token);
  ASSERT_EQ(changed.status, 200) << changed.raw;
  // Both sessions from before are a guest's now: their own record is not found.
  EXPECT_EQ(get(own, ann.token).status, 404);
  EXPECT_EQ(get(own, otherSession).status, 404);
  // Reading a record as a guest gives 404, but refreshing needs a valid session and answers 401.
  EXPECT_EQ(postJson(pb.baseUrl() + "/api/collections/users/auth-refresh", json::object(), ann.token).status, 401);
  std::string fresh = signIn(pb, ann.email, "new-password");
  // An empty token would turn the next request into a guest's, so the test stops here if the new
  // password does not sign in.
  ASSERT_FALSE(fresh.empty());
  EXPECT_EQ(get(own, fresh).status, 200);
}

TEST(PocketBaseAccountRules, TheAddressChangesOnlyThroughAnEmailChangeRequest) {
  PocketBaseStandIn pb;
  User ann = makeUser(pb, "ann@example.com");
  // Bob exists to occupy the address that one of the refused requests below asks for.
  makeUser(pb, "bob@example.com");
  std::string own = records(pb, "users") + "/" + ann.id;

  Reply direct = patchJson(own, {{"name", "Ann"}, {"email", "ann@new.example.com"}}, ann.token);
  EXPECT_EQ(direct.status, 400);
  EXPECT_EQ(errorCode(direct, "email"), "validation_in_invalid") << direct.raw;
  EXPECT_EQ(pb.record("users", ann.id)->at("email"), "ann@example.com");
  // The name came in the same request as the refused address. It must still be empty, since an
  // update is applied whole or not at all.
  EXPECT_EQ(pb.record("users", ann.id)->at("name"), "");

  // The address as it is may travel with other fields.
  Reply same = patchJson(own, {{"name", "Ann"}, {"email", "ann@example.com"}}, ann.token);
  EXPECT_EQ(same.status, 200) << same.raw;

  std::string request = pb.baseUrl() + "/api/collections/users/request-email-change";
  EXPECT_EQ(postJson(request, {{"newEmail", "ann@new.example.com"}}, ann.token).status, 204);
  EXPECT_EQ(pb.record("users", ann.id)->at("email"), "ann@example.com");  // until confirmed
  struct Case {
    json body;
    std::string token;
    int status;
    const char* code;
  } refused[] = {
      {{{"newEmail", "bob@example.com"}}, ann.token, 400, "validation_record_email_exists"},
      {{{"newEmail", "not an address"}}, ann.token, 400, "validation_is_email"},
      {json::object(), ann.token, 400, "validation_required"},
      {{{"newEmail", "ann@new.example.com"}}, "", 401, ""},
  };
  for (const auto& c : refused) {
    Reply r = postJson(request, c.body, c.token);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    // An empty code marks the case without a token, which fails with 401 before there is a field
    // to complain about.
    if (*c.code) EXPECT_EQ(errorCode(r, "newEmail"), c.code) << r.raw;
  }
}

TEST(PocketBaseAccountRules, AnAvatarMustBeAnImageWithinTheSizeLimit) {
  // The limit is read from the collection's own definition, so the cases move with it. It is
  // inclusive: kLimit bytes pass and kLimit + 1 are refused.
  const size_t kLimit = korvel::peers::pb::findCollection("users")->field("avatar")->maxSize;
  PocketBaseStandIn pb;
  User ann = makeUser(pb, "ann@example.com");
  std::string own = records(pb, "users") + "/" + ann.id;

  struct Case {
    const char* name;
    std::string bytes;
    std::string fileName, type;
    int status;
    const char* code;
  } cases[] = {
      {"text named as a picture", "just some words\n", "me.png", "image/png", 400, "validation_invalid_mime_type"},
      {"too large", pngBytes(kLimit + 1), "big.png", "image/png", 400, "validation_file_size_limit"},
      // The bytes decide, not the declared type.
      {"a picture sent as bytes", pngBytes(), "me.png", "application/octet-stream", 200, ""},
      {"at the limit", pngBytes(kLimit), "edge.png", "image/png", 200, ""},
  };
  // The cases share one user and run in order, and the last one is an accepted upload; the check
  // after the loop depends on that.
  for (const auto& c : cases) {
    Reply r = uploadAvatar(own, ann.token, c.bytes, c.fileName, c.type);
    EXPECT_EQ(r.status, c.status) << c.name << " " << r.raw.substr(0, 300);
    if (*c.code) {
      EXPECT_EQ(errorCode(r, "avatar"), c.code) << c.name;
      EXPECT_FALSE(r.body["data"]["avatar"].value("message", "").empty());
    }
  }
  // The stored name starts with the uploaded name's stem and an underscore. Finding "edge_" here
  // also shows that the later upload replaced "me.png".
  EXPECT_EQ(pb.record("users", ann.id)->at("avatar").get<std::string>().rfind("edge_", 0), 0u);
}
