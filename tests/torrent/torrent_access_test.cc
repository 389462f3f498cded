// korvel-torrentd against what a web page and other unwelcome callers send, written by hand over
// plain sockets: foreign origins, no secret, doubled hosts, bodies over the cap, connections left
// behind. The client's own calls keep working throughout.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "platform/http/url_redaction.h"
#include "tests/torrent/raw_http.h"
#include "tests/torrent/swarm_fixture.h"

using namespace korvel;
using namespace korvel::test;

namespace {

// A torrent nobody seeds: it stays without metadata, so nothing it does ends on its own.
const std::string kLonely = "00112233445566778899aabbccddeeff00112233";
// No setup adds this hash, so a "torrent_not_found" answer for it shows that a refused add left
// nothing behind.
const std::string kNeverAdded = "ffeeddccbbaa99887766554433221100ffeeddcc";

// Googletest builds a new fixture for each test, so each one gets its own engine process, ports
// and home folder. If the engine fails to start, the fatal failure recorded in the constructor
// keeps SetUp and the test body from running.
struct Access : ::testing::Test {
  EngineProcess engine;
  unsigned port() const { return unsigned(std::stoi(engine.url().substr(engine.url().rfind(':') + 1))); }
  std::string secret() const { return torrentEngineSecret(engine.url()); }
  // Each header passed in `headers` must bring its own "\r\n", because Content-Length follows it
  // directly. A call without a body sends "Content-Length: 0". Host is written exactly once, so
  // tests of the Host rule build their text themselves.
  std::string request(const std::string& method, const std::string& path, const std::string& headers,
                      const std::string& body = "") const {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) + "\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }
  // Goes through engine.get, which adds the secret, so it can look at a torrent while the raw
  // calls around it are refused. The status is not checked: an error answer is parsed as well,
  // which is how a test reads its "error_kind".
  nlohmann::json stats(const std::string& hash) const {
    return nlohmann::json::parse(engine.get("/torrents/" + hash + "/stats/v1").body, nullptr, false);
  }
  void SetUp() override {
    // With an empty secret, the cases that send it would be refused for the wrong reason, so the
    // test stops here.
    ASSERT_FALSE(secret().empty());
    ASSERT_EQ(engine.post("/torrents?overwrite=true", HttpBody::text("magnet:?xt=urn:btih:" + kLonely)).status, 200);
  }
};

// Each row is sent as raw bytes and must get a 403 with the named kind. Rows that carry a foreign
// origin and no secret expect "forbidden_origin", so the origin has to be judged before the
// secret. The state is read only after all rows have run.
TEST_F(Access, WhatAPageCanSendChangesNothing) {
  const std::string magnet = "magnet:?xt=urn:btih:" + kNeverAdded + "&tr=http%3A%2F%2F127.0.0.1%3A9%2Fannounce&x.pe=127.0.0.1:9";
  // text/plain is one of the content types a browser lets a page post to another origin without a
  // preflight.
  const std::string page = "Origin: http://evil.example\r\nContent-Type: text/plain\r\n";
  const std::string withSecret = "X-Korvel-Engine-Secret: " + secret() + "\r\n";
  struct Case {
    const char* what;
    std::string method, path, headers, body;
    // The "error_kind" expected in the answer. The status alone would not tell the two refusals
    // apart, as both are 403.
    std::string kind;
  } cases[] = {
      {"a page's simple POST", "POST", "/torrents?overwrite=true", page, magnet, "forbidden_origin"},
      {"a page's POST even with the secret", "POST", "/torrents", page + withSecret, magnet, "forbidden_origin"},
      {"a cross-site fetch", "POST", "/torrents", "Sec-Fetch-Site: cross-site\r\n" + withSecret, magnet, "forbidden_origin"},
      {"a same-site fetch", "POST", "/torrents", "Sec-Fetch-Site: same-site\r\n" + withSecret, magnet, "forbidden_origin"},
      {"a sandboxed page's pause", "POST", "/torrents/" + kLonely + "/pause", "Origin: null\r\n", "", "forbidden_origin"},
      {"a pause without the secret", "POST", "/torrents/" + kLonely + "/pause", "", "", "forbidden_secret"},
      {"a start without the secret", "POST", "/torrents/" + kLonely + "/start", "", "", "forbidden_secret"},
      {"a file choice without the secret", "POST", "/torrents/" + kLonely + "/update_only_files",
       "Content-Type: text/plain\r\n", "{\"only_files\":[]}", "forbidden_secret"},
      {"an add with a wrong secret", "POST", "/torrents", "X-Korvel-Engine-Secret: " + std::string(64, '0') + "\r\n",
       magnet, "forbidden_secret"},
      {"details without the secret", "GET", "/torrents/" + kLonely, "", "", "forbidden_secret"},
      {"statistics without the secret", "GET", "/torrents/" + kLonely + "/stats/v1", "", "", "forbidden_secret"},
      {"a stream embedded in a page", "GET", "/torrents/" + kLonely + "/stream/0", "Origin: http://evil.example\r\n", "",
       "forbidden_origin"},
      {"a stream a page's video element asks for", "GET", "/torrents/" + kLonely + "/stream/0",
       "Sec-Fetch-Site: cross-site\r\n", "", "forbidden_origin"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string answer = rawExchange(port(), request(c.method, c.path, c.headers, c.body));
    EXPECT_EQ(statusOf(answer), 403) << answer;
    // Parsing without exceptions turns a body that is not JSON into a value that is no object, so
    // the next check fails and prints the answer.
    auto doc = nlohmann::json::parse(bodyOf(answer), nullptr, false);
    ASSERT_TRUE(doc.is_object()) << answer;
    EXPECT_EQ(doc["error_kind"], c.kind);
    // Without such a header a browser does not let a page of another origin read the answer.
    EXPECT_EQ(answer.find("Access-Control-Allow"), std::string::npos);
  }
  // Nothing was added, paused or restricted.
  EXPECT_EQ(stats(kNeverAdded)["error_kind"], "torrent_not_found");
  // The next test shows that a pause sent with the secret does reach "Paused", so a refused pause
  // that was carried out after all could show here.
  EXPECT_NE(stats(kLonely)["state"], "Paused");

  // A preflight for the secret's header gets no approval either.
  std::string preflight = rawExchange(
      port(), request("OPTIONS", "/torrents", "Origin: http://evil.example\r\nAccess-Control-Request-Method: POST\r\n"
                                              "Access-Control-Request-Headers: x-korvel-engine-secret\r\n"));
  // A browser sends the real request, with its custom header, only after the preflight has
  // succeeded.
  EXPECT_EQ(statusOf(preflight), 403);
  EXPECT_EQ(preflight.find("Access-Control-Allow"), std::string::npos);
}

// The counterpart of the refusals above: the same raw path with acceptable headers must get past
// both checks. A 409 on the stream rows counts as getting past them, since a refusal would be 403.
TEST_F(Access, TheClientsOwnCallsAndPlainStreamReadsStillGoThrough) {
  const std::string withSecret = "X-Korvel-Engine-Secret: " + secret() + "\r\n";
  struct Case {
    const char* what;
    std::string method, path, headers;
    int status;
  } cases[] = {
      {"statistics with the secret", "GET", "/torrents/" + kLonely + "/stats/v1", withSecret, 200},
      {"from the engine's own origin", "GET", "/torrents/" + kLonely + "/stats/v1",
       "Origin: http://127.0.0.1:" + std::to_string(port()) + "\r\n" + withSecret, 200},
      {"a same-origin fetch", "GET", "/torrents/" + kLonely + "/stats/v1", "Sec-Fetch-Site: same-origin\r\n" + withSecret,
       200},
      {"typed into the address bar", "GET", "/torrents/" + kLonely + "/stats/v1", "Sec-Fetch-Site: none\r\n" + withSecret,
       200},
      // A player needs no secret; this torrent has no file list yet, which is what it is told.
      {"a stream read without the secret", "GET", "/torrents/" + kLonely + "/stream/0", "", 409},
      {"a stream's size without the secret", "HEAD", "/torrents/" + kLonely + "/stream/0", "", 409},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(statusOf(rawExchange(port(), request(c.method, c.path, c.headers))), c.status);
  }
  EXPECT_EQ(engine.post("/torrents/" + kLonely + "/pause").status, 200);
  // The pause may show in the statistics only some time after the POST is answered, so the state
  // is polled rather than read once.
  EXPECT_TRUE(pumpUntil([&] { return stats(kLonely)["state"] == "Paused"; }));
}

// The torrent asked for was never added, so 404 means the request passed the host check and
// reached the lookup, while 400 and 403 mean it was stopped before that.
TEST_F(Access, ARequestNamesOneLoopbackHost) {
  const std::string withSecret = "X-Korvel-Engine-Secret: " + secret() + "\r\n";
  const std::string path = "/torrents/" + kNeverAdded + "/stats/v1";
  const std::string own = "http://127.0.0.1:" + std::to_string(port());
  struct Case {
    const char* what;
    // The whole request as sent, with its own Host lines and the blank line that ends the headers.
    std::string text;
    int status;
  } cases[] = {
      {"two Host headers", "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n" + withSecret + "\r\n", 400},
      {"two loopback Host headers", "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: localhost\r\n" + withSecret + "\r\n",
       400},
      {"an absolute target naming another host",
       "GET http://evil.example" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + withSecret + "\r\n", 400},
      {"an absolute target naming the engine", "GET " + own + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + withSecret + "\r\n",
       404},
      {"another host", "GET " + path + " HTTP/1.1\r\nHost: evil.example\r\n" + withSecret + "\r\n", 403},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(statusOf(rawExchange(port(), c.text)), c.status);
  }
}

TEST_F(Access, TheSecretIsTheUsersAloneAndNewEachStart) {
  std::string path = torrentEngineSecretPath(int(port()));
  struct stat file {}, dir {};
  ASSERT_EQ(stat(path.c_str(), &file), 0);
  // Cutting at the last slash leaves the folder: "a/b/c" gives "a/b".
  ASSERT_EQ(stat(path.substr(0, path.rfind('/')).c_str(), &dir), 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permissions: read and
  // write for the owner, nothing for others.
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  std::string first = secret();
  EXPECT_EQ(first.size(), 64u);
  // Once the client has read it, no text it logs can show it.
  EXPECT_EQ(redactText("the engine wants " + first), "the engine wants " + std::string(kRedacted));
  // stop() returns only after the process has ended, so the file can be looked for at once. This
  // has to come before start(), which brings up a new engine with a secret of its own.
  engine.stop();
  EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));
  engine.start();
  std::string second = secret();
  EXPECT_EQ(second.size(), 64u);
  EXPECT_NE(first, second);
  // port() now gives the new engine's port. The 403 comes from the old secret, whether or not the
  // torrent is still known after the restart.
  std::string stale = rawExchange(port(), request("GET", "/torrents/" + kLonely + "/stats/v1",
                                                  "X-Korvel-Engine-Secret: " + first + "\r\n"));
  EXPECT_EQ(statusOf(stale), 403);
}

// Three bodies: one whose length is announced, one chunked and so without a length, and one that
// is large but allowed.
TEST_F(Access, BodiesOverTheCapAreRefusedBeforeTheyAreRead) {
  const std::string withSecret = "X-Korvel-Engine-Secret: " + secret() + "\r\n";
  {
    // 300 MB announced, a kilobyte sent: the answer comes without the rest.
    RawConnection c(port());
    ASSERT_TRUE(c.send("POST /torrents HTTP/1.1\r\nHost: 127.0.0.1\r\n" + withSecret +
                       "Content-Type: text/plain\r\nContent-Length: 300000000\r\n\r\n" + std::string(1024, 'x')));
    // Returns when the engine closes. If it waited for the missing bytes instead, the read would
    // give up after 30 seconds without data and statusOf would find no status line and give 0.
    std::string answer = c.readAll();
    EXPECT_EQ(statusOf(answer), 413) << answer;
    EXPECT_NE(answer.find("too_large"), std::string::npos);
  }
  {
    // A chunked body names no length; the engine stops taking it past the cap. 256 MB would be
    // far more than the socket buffers between us hold.
    RawConnection c(port());
    ASSERT_TRUE(c.send("POST /torrents HTTP/1.1\r\nHost: 127.0.0.1\r\n" + withSecret +
                       "Content-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"));
    // Chunk sizes are hexadecimal: 10000 is 65536 bytes. 4096 such chunks make 268435456 bytes,
    // the 256 MB named above.
    const std::string chunk = "10000\r\n" + std::string(65536, 'y') + "\r\n";
    int sent = 0;
    while (sent < 4096 && c.send(chunk)) ++sent;
    // send gives false once the connection is closed or reset, or when nothing could be written
    // for 30 seconds, so the loop ends early if the engine stops reading.
    EXPECT_LT(sent, 4096);
    std::string answer = c.readAll();
    // An empty answer is accepted because closing a socket that still has unread data resets the
    // connection, and the reset can discard an answer already on its way.
    EXPECT_TRUE(answer.empty() || statusOf(answer) == 413) << answer.substr(0, 200);
  }
  // Just under the cap is read, and refused for what it says rather than its size.
  std::string link = "magnet:?xt=urn:btih:" + kNeverAdded + "&dn=" + std::string(60000, 'a');
  // The link is 60064 characters long: 20 up to the hash, 40 for the hash, 4 for "&dn=" and 60000
  // for the name.
  auto near = engine.post("/torrents", HttpBody::text(link));
  EXPECT_NE(near.status, 413);
  EXPECT_NE(near.status, 403);
}

// Counts the entries of the process's fd folder under /proc; g_dir_read_name leaves out "." and
// "..". Returns -1 when the folder cannot be opened.
int openFds(GPid pid) {
  int n = 0;
  GDir* d = g_dir_open(("/proc/" + std::to_string(pid) + "/fd").c_str(), 0, nullptr);
  if (!d) return -1;
  while (g_dir_read_name(d)) ++n;
  g_dir_close(d);
  return n;
}

// The request asks for keep-alive, yet the engine is expected to close after the answer.
// Descriptors are counted before and after 1200 requests to the same process, so one left open per
// connection would stand out clearly.
TEST_F(Access, ConnectionsAreNotLeftOpen) {
  const std::string ask = request("GET", "/torrents/" + kLonely + "/stats/v1",
                                  "Connection: keep-alive\r\nX-Korvel-Engine-Secret: " + secret() + "\r\n");
  // Warm up whatever the engine opens once.
  ASSERT_EQ(statusOf(rawExchange(port(), ask)), 200);
  int before = openFds(engine.pid());
  ASSERT_GT(before, 0);
  for (int i = 0; i < 1000; ++i) {
    RawConnection c(port());
    ASSERT_TRUE(c.send(ask));
    // Read the answer's head only, then go, as a client that keeps nothing does.
    std::string head = c.read(12);
    ASSERT_EQ(statusOf(head + "   "), 200) << i;
  }
  // The client's own pooled, kept-alive connections too.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(engine.get("/torrents/" + kLonely + "/stats/v1").status, 200);
  // The engine may close its side a little after the client has gone, so the count is polled. The
  // 4 leaves room for a few descriptors that come and go for other reasons.
  EXPECT_TRUE(pumpUntil([&] { return openFds(engine.pid()) <= before + 4; }, 10000)) << openFds(engine.pid());
}

}  // namespace
