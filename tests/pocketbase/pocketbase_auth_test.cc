// Password sign-in, tokens and account writes of the PocketBase stand-in.
#include <gtest/gtest.h>

#include "peers/pocketbase/pb_crypto.h"
#include "tests/pocketbase/pb_test_http.h"

using namespace korvel;
using namespace korvel::pbtest;
using korvel::peers::PocketBaseStandIn;

namespace {

// Tests signing in with a password, the token that comes back, sign-up checks and password
// changes. Sign-in yields a signed token with an expiry time; later requests carry it, and one
// that fails verification is treated as coming from a guest. The helpers take a token apart and
// recompute its signature with GLib, so it is checked apart from the server's signing code. Each
// test creates its own server and accounts, and tokens fetched before a password change have to be
// replaced afterwards.
json payloadOf(const std::string& token) {
  auto first = token.find('.'), last = token.rfind('.');
  // Takes the part between the first and the last dot. In "aaa.bbb.ccc" the dots are at 3 and 7,
  // so 7 - 3 - 1 = 3 characters are read from position 4.
  auto raw = peers::pb::base64UrlDecode(token.substr(first + 1, last - first - 1));
  // A part that does not decode gives a null value, on which the callers' comparisons fail; text
  // that decodes but is not JSON makes parse throw.
  return raw ? json::parse(*raw) : json();
}

std::string hmac(const std::string& key, const std::string& data) {
  GHmac* h = g_hmac_new(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(key.data()), key.size());
  g_hmac_update(h, reinterpret_cast<const guchar*>(data.data()), gssize(data.size()));
  guint8 out[32];
  // len goes in as the size of the buffer and comes back as the number of bytes written. Fetching
  // the digest also closes the GHmac, so no data can be added after it.
  gsize len = sizeof out;
  g_hmac_get_digest(h, out, &len);
  g_hmac_unref(h);
  // The digest is raw binary and may contain zero bytes, so the string is built with an explicit
  // length.
  return std::string(reinterpret_cast<char*>(out), len);
}

std::string authUrl(PocketBaseStandIn& pb) { return pb.baseUrl() + "/api/collections/users/auth-with-password"; }

}  // namespace

TEST(PocketBaseAuth, SignInGivesASignedExpiringTokenAndTheRecordWithoutSecrets) {
  PocketBaseStandIn pb({.tokenLifetimeSeconds = 120, .tokenSecret = "test-signing-key"});
  std::string id = pb.createUser("ann@example.com", "correct horse", "Ann")["id"];

  Reply r = postJson(authUrl(pb), {{"identity", "ann@example.com"}, {"password", "correct horse"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  std::string token = r.body["token"];
  EXPECT_EQ(r.body["record"]["id"], id);
  EXPECT_EQ(r.body["record"]["email"], "ann@example.com");
  EXPECT_EQ(r.body["record"]["name"], "Ann");
  EXPECT_EQ(r.body["record"]["collectionName"], "users");
  EXPECT_FALSE(r.body["record"].contains("password"));
  EXPECT_FALSE(r.body["record"].contains("tokenKey"));
  // Searching the raw text finds a password hash under whatever field name it might appear, which
  // the two checks above cannot do.
  EXPECT_EQ(r.raw.find("pbkdf2"), std::string::npos);

  // base64url without padding, HS256 over the first two parts with the configured key and the
  // user's own token key.
  EXPECT_EQ(token.find_first_of("=+/"), std::string::npos);
  auto last = token.rfind('.');
  std::string key = pb.signingKeyOf(id);
  // The key begins with the configured secret and is longer than it, so there is a further part
  // behind the secret.
  EXPECT_EQ(key.rfind("test-signing-key", 0), 0u);
  EXPECT_GT(key.size(), std::string("test-signing-key").size());
  // The signature covers the text before the last dot, including the dot between the first two
  // parts. It is compared in encoded form.
  EXPECT_EQ(token.substr(last + 1), peers::pb::base64UrlEncode(hmac(key, token.substr(0, last))));
  json payload = payloadOf(token);
  EXPECT_EQ(payload["id"], id);
  EXPECT_EQ(payload["type"], "auth");
  EXPECT_EQ(payload["collectionId"], "_pb_users_auth_");
  double now = double(g_get_real_time()) / 1e6;
  // g_get_real_time counts microseconds, so it is divided by 1e6 to match exp, which is in
  // seconds. The 120 is the lifetime set above, and 5 seconds of slack allow for rounding and a
  // slow run.
  EXPECT_NEAR(payload["exp"].get<double>(), now + 120, 5);

  // The identity's letter case does not matter for an e-mail address.
  EXPECT_EQ(postJson(authUrl(pb), {{"identity", "ANN@Example.com"}, {"password", "correct horse"}}).status, 200);
}

TEST(PocketBaseAuth, BadCredentialsAreOneExactFailure) {
  PocketBaseStandIn pb;
  pb.createUser("ann@example.com", "correct horse");
  // One body for each kind of failure, so a caller cannot tell an unknown address from a wrong
  // password. Malformed input, such as a number as identity, must end here too and not in a server
  // error.
  const std::string expected = R"({"status":400,"message":"Failed to authenticate.","data":{}})";
  struct Case {
    const char* what;
    json body;
  } cases[] = {
      {"wrong password", {{"identity", "ann@example.com"}, {"password", "wrong horse"}}},
      {"password with a trailing space", {{"identity", "ann@example.com"}, {"password", "correct horse "}}},
      {"unknown identity", {{"identity", "bob@example.com"}, {"password", "correct horse"}}},
      {"empty fields", {{"identity", ""}, {"password", ""}}},
      {"no fields", json::object()},
      {"identity not a text", {{"identity", 5}, {"password", "correct horse"}}},
  };
  for (const auto& c : cases) {
    Reply r = postJson(authUrl(pb), c.body);
    EXPECT_EQ(r.status, 400) << c.what;
    EXPECT_EQ(r.raw, expected) << c.what;
  }
}

TEST(PocketBaseAuth, ExpiredForgedOrMissingTokensActAsAGuest) {
  PocketBaseStandIn pb;
  User ann = makeUser(pb, "ann@example.com");
  pb.insertRecord("connection_type", {{"title", "Stremio"}, {"icon", "x"}, {"type", "stremio_addons"}});
  std::string own = pb.baseUrl() + "/api/collections/users/records/" + ann.id;

  ASSERT_EQ(get(own, ann.token).status, 200);
  // Shows that a valid token sees one record here, which gives the empty lists in the loop below
  // their meaning.
  ASSERT_EQ(get(records(pb, "connection_type"), ann.token).body["totalItems"], 1);

  // A negative lifetime puts the expiry five seconds in the past, while the signature is still
  // made with the right key.
  std::string expired = pb.issueToken(ann.id, -5);
  std::string forged = ann.token;
  // Swaps the second character of the signature, to 'B' if it was 'A' and otherwise to 'A', so it
  // is sure to differ. The last character would be a poor choice: in unpadded base64 of 32 bytes,
  // some of its bits carry no data.
  forged[forged.rfind('.') + 2] = forged[forged.rfind('.') + 2] == 'A' ? 'B' : 'A';
  PocketBaseStandIn other;  // same user id, another key
  std::string foreign = other.issueToken(ann.id, 3600);
  for (const std::string& token : {expired, forged, foreign, std::string("not-a-token"), std::string()}) {
    EXPECT_EQ(get(own, token).status, 404) << token;
    Reply list = get(records(pb, "connection_type"), token);
    // A bad token does not make a list request fail; it returns what a guest sees, here nothing.
    // Refreshing is the call that reports the token with 401.
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.body["items"].size(), 0u) << token;
    EXPECT_EQ(call("POST", pb.baseUrl() + "/api/collections/users/auth-refresh", token).status, 401);
  }
  // A short-lived token stops working once its time is up.
  std::string shortLived = pb.issueToken(ann.id, 2);  // valid for at least one more second
  EXPECT_EQ(get(own, shortLived).status, 200);
  // Waits 2100 ms, just past the two-second lifetime, so the same token that worked above is now
  // expired.
  blockOn([]() -> Task<void> { co_await korvel::sleep(2100); }());
  EXPECT_EQ(get(own, shortLived).status, 404);

  Reply refreshed = call("POST", pb.baseUrl() + "/api/collections/users/auth-refresh", ann.token);
  ASSERT_EQ(refreshed.status, 200);
  EXPECT_EQ(refreshed.body["record"]["id"], ann.id);
  EXPECT_EQ(get(own, refreshed.body["token"]).status, 200);
}

TEST(PocketBaseAuth, SignUpValidatesLikePocketBase) {
  PocketBaseStandIn pb;
  pb.createUser("taken@example.com", "whatever-1");
  std::string url = records(pb, "users");

  Reply created = postJson(url, {{"name", "Cy"}, {"email", "cy@example.com"}, {"password", "12345678"},
                                 {"passwordConfirm", "12345678"}});
  ASSERT_EQ(created.status, 200) << created.raw;
  EXPECT_EQ(created.body["email"], "cy@example.com");
  EXPECT_EQ(created.body["verified"], false);
  EXPECT_FALSE(created.body.contains("password"));
  EXPECT_EQ(created.body["id"].get<std::string>().size(), 15u);
  EXPECT_FALSE(signIn(pb, "cy@example.com", "12345678").empty());

  // The capital T shows that addresses are compared without regard to case when checking for
  // duplicates.
  Reply taken = postJson(url, {{"email", "Taken@example.com"}, {"password", "12345678"}, {"passwordConfirm", "12345678"}});
  EXPECT_EQ(taken.raw,
            R"({"status":400,"message":"Failed to create record.","data":{"email":{"code":"validation_not_unique","message":"Value must be unique."}}})");

  struct Case {
    json body;
    std::vector<std::string> failing;
  } cases[] = {
      {{{"email", "d@example.com"}, {"password", "12345678"}, {"passwordConfirm", "12345679"}}, {"passwordConfirm"}},
      {{{"email", "d@example.com"}, {"password", "1234567"}, {"passwordConfirm", "1234567"}}, {"password"}},
      {{{"email", "d@example.com"}}, {"password"}},
      {{{"email", "not-an-address"}, {"password", "12345678"}, {"passwordConfirm", "12345678"}}, {"email"}},
      {{{"password", "12345678"}, {"passwordConfirm", "12345678"}}, {"email"}},
  };
  for (const auto& c : cases) {
    Reply r = postJson(url, c.body);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(r.body["message"], "Failed to create record.");
    // The named fields must be among the errors; further ones in the reply would not fail the
    // test.
    for (const auto& f : c.failing) EXPECT_TRUE(r.body["data"].contains(f)) << c.body.dump() << " " << r.raw;
  }
  // The two are the account made directly and the one that signed up successfully.
  EXPECT_EQ(pb.records("users").size(), 2u);  // nothing half-created

  // A guest cannot make itself verified: refused, not quietly ignored.
  Reply sneaky = postJson(url, {{"email", "e@example.com"}, {"password", "12345678"}, {"passwordConfirm", "12345678"},
                                {"verified", true}});
  EXPECT_EQ(sneaky.status, 400);
  EXPECT_TRUE(sneaky.body["data"].contains("verified")) << sneaky.raw;
}

TEST(PocketBaseAuth, PasswordChangeNeedsAMatchingConfirmation) {
  PocketBaseStandIn pb;
  User ann = makeUser(pb, "ann@example.com", "old-password");
  std::string own = records(pb, "users") + "/" + ann.id;

  // The old password is right and the confirmation differs in its last letter, so the confirmation
  // is the one thing wrong.
  Reply mismatch = patchJson(own, {{"password", "new-password"}, {"passwordConfirm", "new-passwort"}, {"oldPassword", "old-password"}}, ann.token);
  EXPECT_EQ(mismatch.status, 400);
  EXPECT_EQ(mismatch.body["message"], "Failed to update record.");
  EXPECT_TRUE(mismatch.body["data"].contains("passwordConfirm"));
  Reply missing = patchJson(own, {{"password", "new-password"}, {"oldPassword", "old-password"}}, ann.token);
  EXPECT_EQ(missing.status, 400);
  // Checked after both refusals, so neither the mismatch nor the missing confirmation may have
  // changed the password.
  EXPECT_FALSE(signIn(pb, ann.email, "old-password").empty());

  Reply changed = patchJson(own, {{"password", "new-password"}, {"passwordConfirm", "new-password"}, {"oldPassword", "old-password"}}, ann.token);
  ASSERT_EQ(changed.status, 200) << changed.raw;
  // The change ended the earlier token, so a new one is fetched; with the old one the rename below
  // would be a guest's request and fail.
  ann.token = signIn(pb, ann.email, "new-password");
  EXPECT_TRUE(signIn(pb, ann.email, "old-password").empty());
  EXPECT_FALSE(signIn(pb, ann.email, "new-password").empty());

  // Other fields update on their own; the update answers with the stored record.
  Reply renamed = patchJson(own, {{"name", "Annie"}, {"config", {{"playback", {{"playbackSpeed", 1.5}}}}}}, ann.token);
  ASSERT_EQ(renamed.status, 200);
  EXPECT_EQ(renamed.body["name"], "Annie");
  // The nested config comes back as structured JSON, and 1.5 has an exact binary form, so
  // comparing for equality is sound.
  EXPECT_EQ(renamed.body["config"]["playback"]["playbackSpeed"], 1.5);
  EXPECT_EQ(pb.record("users", ann.id)->at("name"), "Annie");
}
