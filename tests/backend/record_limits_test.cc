// The client meets the server's limits: writes it would refuse are stopped first with plain
// words, a filter over the limit is not sent, and a full-list read never asks for more a page than
// a server gives (a larger batch would end the read early, at the first capped page).
#include <gtest/gtest.h>

#include "app/features/assistant/assistant_services.h"
#include "app/features/library/library_writer.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/backend/record_limits.h"
#include "platform/core/async.h"

namespace korvel {
namespace {

using nlohmann::json;

TEST(RecordLimits, TheChecksSayWhatIsTooBigInPlainWords) {
  std::string accents;
  // Each round adds one character of two UTF-8 bytes: 5000 characters in 10000 bytes, which a byte
  // count would refuse.
  for (int i = 0; i < 5000; ++i) accents += "\xc3\xa9";
  // An empty optional means the value fits. The JSON limit counts the serialised text, quotes
  // included: 5242878 x's plus two quotes are exactly 5 MB (5242880 bytes) and pass; one more is
  // refused.
  struct Case {
    std::optional<std::string> got;
    std::optional<std::string> expected;
  } cases[] = {
      {textTooLong("title", std::string(5000, 'a')), std::nullopt},
      {textTooLong("title", accents), std::nullopt},  // characters, not bytes
      {textTooLong("title", std::string(5001, 'a')), "The title is too long: at most 5000 characters."},
      {textTooLong("answer", std::string(11, 'a'), 10), "The answer is too long: at most 10 characters."},
      {jsonTooLarge("configuration", json(std::string((5u << 20) - 2, 'x'))), std::nullopt},
      {jsonTooLarge("configuration", json(std::string((5u << 20) - 1, 'x'))),
       "The configuration is too large: at most 5 MB."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

struct ClientLimits : ::testing::Test {
  static void SetUpTestSuite() { g_unsetenv("DISPLAY"); }
  peers::PocketBaseStandIn server;
  // Initialisers run from top to bottom, and `conn` needs the ids of both `type` and `userId`, so
  // the order matters. SetUp signs in only after all of them exist.
  std::string userId = server.createUser("ann@example.com", "secret-pass-1", "Ann")["id"];
  PocketBaseClient pb{server.baseUrl(), std::make_shared<AuthStore>()};
  std::string type = server.insertRecord("connection_type", {{"title", "S"}, {"type", "stremio_addons"}})["id"];
  std::string conn = server.insertRecord("connection", {{"title", "c"}, {"type", type}, {"user", userId}})["id"];

  void SetUp() override { blockOn(pb.collection("users").authWithPassword("ann@example.com", "secret-pass-1")); }
  size_t posts() {
    size_t n = 0;
    // Only record creation counts: the sign-in is a POST too, but its path has no /records.
    for (const auto& r : server.requests()) n += r.method == "POST" && r.path.find("/records") != std::string::npos;
    return n;
  }
  // Gives the whole text of the failure, or an empty string when the task went through, so
  // comparing with "" checks for success.
  template <typename T>
  std::string failureOf(Task<T> task) {
    try {
      blockOn(std::move(task));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(ClientLimits, TooLongATitleOrAnswerIsStoppedBeforeAnyRequest) {
  server.clearRequests();
  EXPECT_EQ(failureOf(createLibraryRecord(pb, NewLibrary{std::string(5001, 't'), "1", {"video"}, {}, conn})),
            "The title is too long: at most 5000 characters.");
  auto services = AssistantServices::over(pb, nullptr);
  EXPECT_EQ(failureOf(services.saveResponse(json{{"content", std::string(1000001, 'a')}, {"user", userId}}, {})),
            "The answer is too long: at most 1000000 characters. Save a part of it instead.");
  // Both refusals came from the client; one from the server would have left a POST here.
  EXPECT_EQ(posts(), 0u);
  // At the limits, both go through.
  EXPECT_EQ(failureOf(createLibraryRecord(pb, NewLibrary{std::string(5000, 't'), "1", {"video"}, {}, conn})), "");
  EXPECT_EQ(failureOf(services.saveResponse(json{{"content", std::string(1000000, 'a')}, {"user", userId}}, {})), "");
  EXPECT_EQ(posts(), 2u);
}

TEST_F(ClientLimits, AFilterOverTheLimitIsNotSentAndAFullListReadsEveryPage) {
  server.clearRequests();
  ListOptions options;
  // The 3500 x's with the 11 characters around them make 3511.
  options.filter = "title != \"" + std::string(3500, 'x') + "\"";
  EXPECT_THROW(blockOn(pb.collection("library").getList(options)), std::length_error);
  EXPECT_TRUE(server.requests().empty());

  // 1200 rows are more than one page of 1000, so a complete read needs a second page for the last
  // 200.
  for (int i = 0; i < 1200; ++i) server.insertRecord("library", {{"title", "L" + std::to_string(i)}, {"connection", conn}, {"user", userId}});
  server.clearRequests();
  auto all = blockOn(pb.collection("library").getFullList({}, {}, {}, 5000));
  EXPECT_EQ(all.size(), 1200u) << "a batch over the server's page cap would stop at its first page";
  // The 5000 asked for above is lowered to the cap on each page. Sent as it stands, it would bring
  // 1000 rows, fewer than asked, and look like the last page.
  for (const auto& r : server.requests()) EXPECT_EQ(r.queryParam("perPage"), "1000");
}

}  // namespace
}  // namespace korvel
