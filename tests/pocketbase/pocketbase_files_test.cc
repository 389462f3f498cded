// Multipart writes, file serving, field normalisation and persistence of the PocketBase stand-in.
#include <gtest/gtest.h>
#include <glib/gstdio.h>
#include <sys/stat.h>


#include "tests/pocketbase/pb_test_http.h"
#include "tests/support/temp_dir.h"

using namespace korvel;
using namespace korvel::pbtest;
using korvel::peers::PocketBaseStandIn;
using korvel::testing::TempDir;

namespace {

// A small PNG made here: the signature, then bytes that differ per call.
std::string pngBytes(char fill) {
  // The length 8 is passed explicitly, and the NUL added further down sits before "tail", so code
  // that handled the content as a C string would lose the end. One call yields 8 + 64 + 1 + 4 = 77
  // bytes.
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  bytes.append(std::string(64, fill));
  bytes.push_back('\0');
  bytes.append("tail");
  return bytes;
}


// Builds a plain form part and leaves fileName and contentType at their defaults; file() starts
// from the same part and fills those two in.
MultipartPart field(const std::string& name, const std::string& value) {
  MultipartPart p;
  p.name = name;
  p.value = value;
  return p;
}

// The bytes come before the file name, and both are strings, so swapped arguments would still
// compile.
MultipartPart file(const std::string& name, const std::string& bytes, const std::string& fileName,
                   const std::string& contentType = "application/octet-stream") {
  MultipartPart p = field(name, bytes);
  p.fileName = fileName;
  p.contentType = contentType;
  return p;
}

}  // namespace

TEST(PocketBaseFiles, AvatarUploadIsServedAndReplaced) {
  PocketBaseStandIn pb;
  User ann = makeUser(pb, "ann@example.com");
  std::string own = records(pb, "users") + "/" + ann.id;

  // The PATCH carries the avatar part alone, which is what lets the test check that fields not
  // sent keep their values. The declared content type stays application/octet-stream, so the
  // image/png seen when the file is served is not an echo of the upload.
  auto upload = [&](const std::string& fileName, const std::string& bytes) {
    return call("PATCH", own, ann.token,
                HttpBody::multipart({file("avatar", bytes, fileName)}));
  };
  // Spaces and parentheses collapse into single underscores and the case is lowered: "My Photo
  // (1).PNG" must come back as "my_photo_1_", a suffix and ".png".
  Reply first = upload("My Photo (1).PNG", pngBytes('a'));
  ASSERT_EQ(first.status, 200) << first.raw;
  std::string name = first.body["avatar"];
  // Stored under a safe name of its own: the original in snake form, a suffix, the extension.
  EXPECT_EQ(name.rfind("my_photo_1_", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".png");
  EXPECT_EQ(name.find_first_of("/ ()"), std::string::npos);
  EXPECT_EQ(first.body["email"], "ann@example.com");  // other fields untouched

  // The path is collection, record id, stored name. The name has to come from the reply, because
  // the suffix can't be worked out from the uploaded name. No token is passed when fetching it.
  std::string fileUrl = pb.baseUrl() + "/api/files/users/" + ann.id + "/" + name;
  Reply served = get(fileUrl);
  ASSERT_EQ(served.status, 200);
  EXPECT_EQ(served.raw, pngBytes('a'));  // byte for byte, NUL included
  EXPECT_EQ(served.contentType, "image/png");

  // A name made of parent-directory steps is accepted, but the stored name must be a single path
  // segment. Reading the new bytes back through that segment shows that the reply names the file
  // really written.
  Reply second = upload("../../etc/passwd", pngBytes('b'));
  ASSERT_EQ(second.status, 200);
  std::string second_name = second.body["avatar"];
  EXPECT_EQ(second_name.find('/'), std::string::npos);
  EXPECT_EQ(get(pb.baseUrl() + "/api/files/users/" + ann.id + "/" + second_name).raw, pngBytes('b'));
  EXPECT_EQ(get(fileUrl).status, 404);  // the replaced file is gone

  // libsoup itself refuses an encoded slash in a path.
  EXPECT_GE(get(pb.baseUrl() + "/api/files/users/" + ann.id + "/..%2F..%2Frecords.json").status, 400);
  // These paths each get one segment wrong: the file name, then the record id, then the
  // collection. The last two use a stored name that does exist, so a lookup by file name alone
  // would wrongly find it.
  for (const std::string& bad : {"/api/files/users/" + ann.id + "/nosuch.png", "/api/files/users/nosuchuser0000/" + second_name,
                                 "/api/files/nosuch/" + ann.id + "/" + second_name})
    EXPECT_EQ(get(pb.baseUrl() + bad).status, 404) << bad;

  // Clearing the field removes the file.
  ASSERT_EQ(patchJson(own, {{"avatar", nullptr}}, ann.token).body["avatar"], "");
  // The same URL shape returned the second picture earlier, so the 404 comes from clearing the
  // field and not from a bad path.
  EXPECT_EQ(get(pb.baseUrl() + "/api/files/users/" + ann.id + "/" + second_name).status, 404);
}

TEST(PocketBaseFiles, MultipartAndJsonFieldsAreNormalisedAlike) {
  PocketBaseStandIn pb;
  User ann = makeUser(pb, "ann@example.com");
  // A connection refers to a connection_type by id, so this record has to exist before the
  // connections below are written.
  std::string typeId = pb.insertRecord("connection_type", {{"title", "S"}, {"icon", "i"}, {"type", "stremio_addons"}})["id"];

  // The connection wizard sends its config as JSON text; it is stored as the object.
  Reply asJson = postJson(records(pb, "connection"),
                          {{"title", "J"}, {"type", typeId}, {"user", ann.id}, {"config", R"({"addons":["http://a/manifest.json"]})"}},
                          ann.token);
  ASSERT_EQ(asJson.status, 200) << asJson.raw;
  EXPECT_EQ(asJson.body["config"], json::parse(R"({"addons":["http://a/manifest.json"]})"));

  // Form parts carry text and have no JSON types, so config arrives as a string here too and must
  // end up as the same kind of object as in the JSON request.
  Reply asForm = call("POST", records(pb, "connection"), ann.token,
                      HttpBody::multipart({field("title", "M"), field("type", typeId), field("user", ann.id),
                                           field("config", R"({"addons":[]})")}));
  ASSERT_EQ(asForm.status, 200) << asForm.raw;
  EXPECT_EQ(asForm.body["config"], json::parse(R"({"addons":[]})"));
  EXPECT_EQ(asForm.body["title"], "M");

  // This connection is reused twice: the config cases below overwrite it in turn, and the library
  // record further down refers to it.
  std::string connId = asJson.body["id"];
  // Text that parses as JSON is stored as the parsed value, so "12" becomes the number 12 and
  // "null" becomes null. Text that doesn't parse, such as "[1, 2", is kept as the string it was,
  // and a value that is already an array passes through unchanged.
  struct Case {
    json value;
    json stored;
  } jsonCases[] = {
      {"plain words", "plain words"}, {"12", 12},       {"true", true},
      {"null", nullptr},              {R"("q")", "q"},  {json::array({"a", "b"}), json::array({"a", "b"})},
      {"[1, 2", "[1, 2"},
  };
  for (const auto& c : jsonCases) {
    Reply r = patchJson(records(pb, "connection") + "/" + connId, {{"config", c.value}}, ann.token);
    EXPECT_EQ(r.body["config"], c.stored) << c.value.dump();
  }

  // Numbers from form fields are numbers; whole numbers stay whole.
  Reply lib = call("POST", records(pb, "library"), ann.token,
                   HttpBody::multipart({field("title", "L"), field("connection", connId), field("user", ann.id),
                                        field("order", "4"), field("types", R"(["video"])")}));
  ASSERT_EQ(lib.status, 200) << lib.raw;
  // JSON numbers compare by value, so this check would also pass for 4.0. The search in the raw
  // text below is what proves that the number is written as 4.
  EXPECT_EQ(lib.body["order"], 4);
  EXPECT_NE(lib.raw.find(R"("order":4,)"), std::string::npos);
  EXPECT_EQ(lib.body["types"], json::array({"video"}));

  // The body is refused before any field is looked at, so the reply has a general message and the
  // test expects no field name.
  Reply notJson = call("POST", records(pb, "library"), ann.token, HttpBody::json("{not json"));
  EXPECT_EQ(notJson.status, 400);
  EXPECT_EQ(notJson.body["message"], "Failed to load the submitted data due to invalid formatting.");
}

TEST(PocketBaseFiles, WatchHistoryKeepsClientIdsAndUpdatedTimes) {
  PocketBaseStandIn pb;
  User ann = makeUser(pb, "ann@example.com");
  // The id is the SHA-1 of the percent-encoded original id followed by "::", as 40 lower-case hex
  // digits. GLib allocates the string, so it has to stay alive until the last request that uses it
  // and then go to g_free.
  gchar* key = g_compute_checksum_for_string(G_CHECKSUM_SHA1, "tt1%3A1%3A1::", -1);
  std::string url = records(pb, "watch_history");
  Reply created = postJson(url, {{"id", key}, {"originalId", "tt1:1:1"}, {"progress", 40}, {"duration", 1500},
                                 {"season", nullptr}, {"episode", nullptr}, {"user", ann.id}, {"updated", "2024-05-01T10:00:00"}},
                           ann.token);
  ASSERT_EQ(created.status, 200) << created.raw;
  EXPECT_EQ(created.body["id"], key);
  EXPECT_EQ(created.body["updated"], "2024-05-01 10:00:00.000Z") << "stored in the server's own form";

  // Duration takes a fraction while progress does not, as the 12.5 case below shows. Fields left
  // out of the PATCH, such as originalId, keep their values.
  Reply updated = patchJson(url + "/" + key, {{"progress", 55}, {"duration", 1500.5}, {"updated", "2024-05-01T10:05:00"}}, ann.token);
  ASSERT_EQ(updated.status, 200);
  EXPECT_EQ(updated.body["updated"], "2024-05-01 10:05:00.000Z");  // the client's time, not the server's
  EXPECT_EQ(updated.body["progress"], 55);
  EXPECT_EQ(updated.body["originalId"], "tt1:1:1");

  // Posting an id that is already taken must fail with an error on "id"; it must not overwrite or
  // merge into the stored record.
  Reply again = postJson(url, {{"id", key}, {"originalId", "x"}, {"user", ann.id}}, ann.token);
  EXPECT_EQ(again.status, 400);
  EXPECT_TRUE(again.body["data"].contains("id"));
  // Each body breaks one rule, and the field name says where the error must be reported. A 400
  // alone would not show that the intended rule was the one that fired.
  struct Case {
    json body;
    const char* field;
  } bad[] = {
      {{{"id", "ABCDEF0123456789ABCDEF0123456789ABCDEF01"}, {"user", ann.id}}, "id"},  // upper case
      {{{"id", "abc"}, {"user", ann.id}}, "id"},
      {{{"progress", 12.5}, {"user", ann.id}}, "progress"},
      {{{"updated", "yesterday"}, {"user", ann.id}}, "updated"},
  };
  for (const auto& c : bad) {
    Reply r = postJson(url, c.body, ann.token);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_TRUE(r.body["data"].contains(c.field)) << r.raw;
  }
  // Other collections keep PocketBase's 15-character ids.
  EXPECT_EQ(postJson(records(pb, "saved_responses"), {{"id", key}, {"user", ann.id}}, ann.token).status, 400);
  // With no id in the body the same collection accepts the record, including text with line breaks
  // in it.
  Reply saved = postJson(records(pb, "saved_responses"), {{"content", "A\n\nB"}, {"file_name", "Doc"}, {"user", ann.id}}, ann.token);
  EXPECT_EQ(saved.status, 200);
  g_free(key);
}

TEST(PocketBaseFiles, DataDirKeepsRecordsFilesAndSessionsAcrossRestarts) {
  // Declared outside the inner block so that the directory outlives the first server and can be
  // opened by the second.
  TempDir dir;
  std::string userId, fileName, token;
  {
    // The inner block ends this server's life before the second one opens the same directory. What
    // the later checks need is copied into the strings above, because ann and the reply go away
    // with the block.
    PocketBaseStandIn pb({.dataDir = dir.path(), .tokenSecret = "kept-key"});
    User ann = makeUser(pb, "ann@example.com", "a-long-password");
    userId = ann.id;
    token = ann.token;
    // One request sets both a file and a text field, so the restart can be checked for uploaded
    // bytes and for record data.
    Reply r = call("PATCH", records(pb, "users") + "/" + ann.id, ann.token,
                   HttpBody::multipart({file("avatar", pngBytes('z'), "face.png", "image/png"), field("name", "Ann")}));
    ASSERT_EQ(r.status, 200) << r.raw;
    fileName = r.body["avatar"];
  }
  std::string recordsPath = dir.path() + "/records.json";
  GStatBuf st;
  ASSERT_EQ(g_stat(recordsPath.c_str(), &st), 0);
  // The mask drops the file-type bits, leaving the permissions; 0600 is read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds password hashes
  gchar* text = nullptr;
  ASSERT_TRUE(g_file_get_contents(recordsPath.c_str(), &text, nullptr, nullptr));
  EXPECT_EQ(std::string(text).find("a-long-password"), std::string::npos);
  g_free(text);

  // The secret has to match the first server's, because the next request presents a token issued
  // before the restart. With another secret a failure there would say nothing about the stored
  // data.
  PocketBaseStandIn pb({.dataDir = dir.path(), .tokenSecret = "kept-key"});
  Reply me = get(records(pb, "users") + "/" + userId, token);
  ASSERT_EQ(me.status, 200) << me.raw;
  EXPECT_EQ(me.body["name"], "Ann");
  EXPECT_EQ(get(pb.baseUrl() + "/api/files/users/" + userId + "/" + fileName).raw, pngBytes('z'));
  // A fresh sign-in checks the reloaded password data, which the old token does not exercise. An
  // empty string means that sign-in failed, and the wrong password below guards against a reload
  // that accepts anything.
  EXPECT_FALSE(signIn(pb, "ann@example.com", "a-long-password").empty());
  EXPECT_TRUE(signIn(pb, "ann@example.com", "wrong-password").empty());
}
