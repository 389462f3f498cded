// The stand-in's limits and reply shapes as a real PocketBase has them: field limits where the
// schema sets none, the filter and page limits, the health and error shapes, a user's own
// "verified", file headers and thumbnails, and the account requests that answer alike for every
// address.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "tests/pocketbase/pb_test_http.h"

using namespace korvel;
using namespace korvel::pbtest;
using korvel::peers::PocketBaseStandIn;

namespace {

// The picture is one flat colour, because the tests care about its dimensions. The returned string
// owns a copy of the encoded bytes.
std::string png(int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  // A new pixbuf's memory is not cleared, so it has to be filled before encoding. The last byte of
  // the colour is alpha and is ignored, as this pixbuf has no alpha channel.
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  gchar* buffer = nullptr;
  gsize length = 0;
  // The first nullptr declines error details and the second ends the variable list of encoder
  // options; the call needs that terminator.
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", nullptr, nullptr);
  std::string out(buffer, length);
  g_free(buffer);
  g_object_unref(pixbuf);
  return out;
}

// Decodes the bytes to learn the real dimensions instead of relying on headers or names. Content
// that yields no picture gives 0 by 0, which matches none of the sizes expected here.
std::pair<int, int> sizeOf(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  // Closing tells the loader that no more data will come, and it has to happen before the loader
  // is released.
  gdk_pixbuf_loader_close(loader, nullptr);
  // The loader owns this pixbuf, so the size is read before the loader is unreferenced and p is
  // not released separately.
  GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader);
  std::pair<int, int> size = p ? std::make_pair(gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p)) : std::make_pair(0, 0);
  g_object_unref(loader);
  return size;
}

// GoogleTest builds a new fixture, and so a new server, for each test. The members are initialised
// in the order they are declared and each uses earlier ones (conn needs type and ann, which need
// pb), so reordering them would break the setup.
struct Limits : ::testing::Test {
  PocketBaseStandIn pb;
  User ann = makeUser(pb, "ann@example.com");
  std::string type = pb.insertRecord("connection_type", {{"title", "S"}, {"type", "stremio_addons"}})["id"];
  std::string conn = pb.insertRecord("connection", {{"title", "c"}, {"type", type}, {"user", ann.id}})["id"];

  // The given fields are laid over a valid body: passing a long title replaces "t", while passing
  // config adds a key. A refusal can then be put down to the field under test.
  Reply library(json fields) {
    json body = {{"title", "t"}, {"connection", conn}, {"user", ann.id}};
    body.update(fields);
    return postJson(records(pb, "library"), body, ann.token);
  }
  std::string fileUrl(const std::string& name) { return pb.baseUrl() + "/api/files/users/" + ann.id + "/" + name; }
  // The parameter named type is the content type and hides the fixture's member of that name,
  // which holds a record id. The returned name is the stored one, which fileUrl() needs.
  std::string upload(const std::string& fileName, const std::string& bytes, const std::string& type) {
    std::vector<MultipartPart> parts{MultipartPart{"avatar", bytes, fileName, type}};
    Reply r = call("PATCH", records(pb, "users") + "/" + ann.id, ann.token, HttpBody::multipart(parts));
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body.value("avatar", "");
  }
};

TEST_F(Limits, FieldsWithoutAMaximumOfTheirOwnHoldWhatTheServerAllows) {
  // 5u << 20 is 5,242,880. Leaving two bytes for the quotes makes the written JSON exactly that
  // long, the largest size still accepted.
  std::string bigJson = "\"" + std::string((5u << 20) - 2, 'x') + "\"";  // exactly 5 MB written
  struct Case {
    const char* what;
    // The write is held as a function so that it runs inside the loop, under the trace naming its
    // case, and not while the table is being built.
    std::function<Reply()> write;
    const char* field;  // the refused field; nullptr: accepted
    const char* code;
  } cases[] = {
      {"5000 characters", [&] { return library({{"title", std::string(5000, 'a')}}); }, nullptr, nullptr},
      {"5000 two-byte characters", [&] {
         // Each of these characters takes two bytes in UTF-8, so the title is 10,000 bytes long
         // but 5,000 characters. It is accepted, which shows that the limit counts characters.
         std::string s;
         for (int i = 0; i < 5000; ++i) s += "\xc3\xa9";
         return library({{"title", s}});
       }, nullptr, nullptr},
      {"5001 characters", [&] { return library({{"title", std::string(5001, 'a')}}); }, "title", "validation_length_too_long"},
      {"JSON of 5 MB", [&] { return library({{"config", json::parse(bigJson)}}); }, nullptr, nullptr},
      {"JSON one byte over", [&] { return library({{"config", json::parse("\"" + std::string(5u << 20, 'x') + "\"")}}); },
       "config", "validation_json_size_limit"},
      {"an answer of 1,000,000", [&] {
         // This field has a much higher limit of its own, so the 5,000-character default must not
         // apply. The next case goes one character past it.
         return postJson(records(pb, "saved_responses"), {{"content", std::string(1000000, 'a')}, {"user", ann.id}}, ann.token);
       }, nullptr, nullptr},
      {"an answer over 1,000,000", [&] {
         return postJson(records(pb, "saved_responses"), {{"content", std::string(1000001, 'a')}, {"user", ann.id}}, ann.token);
       }, "content", "validation_length_too_long"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reply r = c.write();
    if (!c.field) {
      // The reply is cut to 300 characters because an accepted record can echo megabytes into the
      // test log.
      EXPECT_EQ(r.status, 200) << r.raw.substr(0, 300);
      continue;
    }
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body["data"][c.field]["code"], c.code) << r.raw.substr(0, 300);
  }
}

TEST_F(Limits, FiltersPagesAndErrorsAreShapedAsTheServerShapesThem) {
  auto list = [&](const std::string& query) { return get(records(pb, "library") + query, ann.token); };
  // The 11 covers the ten characters up to and including the opening quote, plus the closing one.
  // The assertion below guards that sum if the text is edited.
  std::string longFilter = "title != \"" + std::string(3500 - 11, 'x') + "\"";
  ASSERT_EQ(longFilter.size(), 3500u);
  EXPECT_EQ(list("?filter=" + enc(longFilter)).status, 200);
  // A trailing space leaves the meaning unchanged but brings the text to 3,501 characters, so the
  // refusal can only be about length.
  Reply tooLong = list("?filter=" + enc(longFilter + " "));
  EXPECT_EQ(tooLong.status, 400);
  EXPECT_EQ(tooLong.body["data"], json::object());
  Reply bad = list("?filter=" + enc("nosuchfield = 1"));
  EXPECT_EQ(bad.status, 400);
  // Comparing raw text fixes the key order and spacing too, which a comparison of parsed JSON
  // would not notice.
  EXPECT_EQ(bad.raw, R"({"status":400,"message":"Something went wrong while processing your request.","data":{}})");
  // Zero falls back to the default of 30, while a value above the maximum is lowered to 1000 and
  // not refused.
  EXPECT_EQ(list("?perPage=0").body["perPage"], 30);
  EXPECT_EQ(list("?perPage=1000").body["perPage"], 1000);
  EXPECT_EQ(list("?perPage=1001").body["perPage"], 1000);

  Reply health = get(pb.baseUrl() + "/api/health");
  EXPECT_EQ(health.raw, R"({"code":200,"message":"API is healthy.","data":{}})");

  // Dates are stored in the server's own form, whatever ISO form was sent.
  Reply history = postJson(records(pb, "watch_history"),
                           {{"originalId", "tt1"}, {"user", ann.id}, {"updated", "2024-05-01T12:30:00+02:00"}}, ann.token);
  ASSERT_EQ(history.status, 200) << history.raw;
  // 12:30 at two hours ahead of UTC is 10:30 UTC, so the offset has to be applied and not just cut
  // off.
  EXPECT_EQ(history.body["updated"], "2024-05-01 10:30:00.000Z");
  EXPECT_EQ(postJson(records(pb, "watch_history"), {{"originalId", "tt2"}, {"user", ann.id}, {"updated", "soon"}}, ann.token)
                .body["data"]["updated"]["code"],
            "validation_invalid_date");
}

TEST_F(Limits, AUserCannotVerifyThemselvesAndAccountRequestsAnswerAlikeForAnyAddress) {
  std::string own = records(pb, "users") + "/" + ann.id;
  Reply verify = patchJson(own, {{"verified", true}}, ann.token);
  EXPECT_EQ(verify.status, 400);
  EXPECT_TRUE(verify.body["data"].contains("verified")) << verify.raw;
  EXPECT_EQ(pb.record("users", ann.id)->at("verified"), false);
  EXPECT_EQ(patchJson(own, {{"verified", false}, {"name", "Ann"}}, ann.token).status, 200) << "an unchanged value is fine";

  std::string users = pb.baseUrl() + "/api/collections/users/";
  // A known and an unknown address must get the same status and an empty body, so the answer
  // doesn't reveal whether an account exists. A missing address is still an error, as checked
  // below.
  for (const char* action : {"request-password-reset", "request-verification"})
    for (const char* email : {"ann@example.com", "nobody@example.com"}) {
      Reply r = postJson(users + action, {{"email", email}});
      EXPECT_EQ(r.status, 204) << action << " " << email;
      EXPECT_TRUE(r.raw.empty());
    }
  EXPECT_EQ(postJson(users + "request-password-reset", json::object()).body["data"]["email"]["code"], "validation_required");

  Reply methods = get(users + "auth-methods");
  ASSERT_EQ(methods.status, 200);
  EXPECT_EQ(methods.body["password"]["enabled"], true);
  EXPECT_EQ(methods.body["password"]["identityFields"], json::array({"email", "username"}));
  EXPECT_EQ(methods.body["oauth2"]["providers"], json::array());
}

TEST_F(Limits, FilesComeWithSafeHeadersAndListedThumbnails) {
  // The picture is wider than it is high, so a square thumbnail can't be mistaken for the
  // original.
  std::string name = upload("me.png", png(300, 200), "image/png");
  // The request goes through HttpClient directly because the checks below read response headers by
  // name.
  HttpRequest req;
  req.url = fileUrl(name);
  HttpResponse original = blockOn(HttpClient::shared().send(req));
  ASSERT_EQ(original.status, 200);
  EXPECT_EQ(sizeOf(original.body), std::make_pair(300, 200));
  EXPECT_NE(original.header("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  EXPECT_EQ(original.header("X-Content-Type-Options"), "nosniff");

  // The result has exactly the requested size: fitting 300x200 inside 100x100 with its proportions
  // kept would give about 100x67 instead. A size that isn't listed still answers 200, with the
  // full picture.
  struct Case {
    const char* thumb;
    std::pair<int, int> size;
  } cases[] = {{"100x100", {100, 100}}, {"256x256", {256, 256}}, {"50x50", {300, 200}} /* not listed: the original */};
  for (const auto& c : cases) {
    req.url = fileUrl(name) + "?thumb=" + c.thumb;
    HttpResponse r = blockOn(HttpClient::shared().send(req));
    ASSERT_EQ(r.status, 200) << c.thumb;
    EXPECT_EQ(sizeOf(r.body), c.size) << c.thumb;
  }

  // An SVG can carry script: it is a download, never a page.
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><script>alert(1)</script></svg>)";
  std::string svgName = upload("me.svg", svg, "image/svg+xml");
  req.url = fileUrl(svgName);
  HttpResponse active = blockOn(HttpClient::shared().send(req));
  ASSERT_EQ(active.status, 200);
  // rfind with position 0 can only match at the very start, so this checks that the header begins
  // with "attachment" whatever follows it.
  EXPECT_EQ(active.header("Content-Disposition").rfind("attachment", 0), 0u) << active.header("Content-Disposition");
  EXPECT_NE(active.header("Content-Security-Policy").find("sandbox"), std::string::npos);
}

}  // namespace
