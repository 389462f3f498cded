// The HTTP client against a real server on 127.0.0.1: cancellation, time limits, connection
// reuse, streamed downloads with ranges, and how bodies become text.
#include <gtest/gtest.h>
#include <gio/gio.h>

#include <fstream>

#include "peers/addon/addon_stand_in.h"
#include "platform/core/async.h"
#include "platform/core/log.h"
#include "platform/http/http_client.h"
#include "tests/support/test_app_host.h"

using namespace korvel;
using korvel::peers::AddonStandIn;
using korvel::peers::Reply;

namespace {

// Runs the task to its end and gives the kind of the HttpError it threw; other exceptions pass
// through. A request that succeeds is recorded as a failure, and the Transport returned then also
// misses what the callers compare with.
HttpError::Kind failureOf(Task<HttpResponse> task) {
  try {
    blockOn(std::move(task));
  } catch (const HttpError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "the request did not fail";
  return HttpError::Kind::Transport;
}

HttpRequest getOf(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}

// Compresses in memory through a chain: bytes written to the converter stream pass the gzip
// compressor and land in the memory stream. The converter stream takes references of its own on
// the other two, so all three are released here.
std::string gzipped(const std::string& text) {
  GZlibCompressor* gz = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, -1);
  GOutputStream* mem = g_memory_output_stream_new_resizable();
  GOutputStream* out = g_converter_output_stream_new(mem, G_CONVERTER(gz));
  g_output_stream_write_all(out, text.data(), text.size(), nullptr, nullptr, nullptr);
  // Closing makes the compressor emit its last block and the gzip trailer; read before this, the
  // bytes would be a truncated stream. A closed memory stream still gives out its data.
  g_output_stream_close(out, nullptr, nullptr);
  std::string bytes(static_cast<const char*>(g_memory_output_stream_get_data(G_MEMORY_OUTPUT_STREAM(mem))),
                    g_memory_output_stream_get_data_size(G_MEMORY_OUTPUT_STREAM(mem)));
  g_object_unref(out);
  g_object_unref(mem);
  g_object_unref(gz);
  return bytes;
}

// A download target that collects into memory.
struct MemorySink {
  GOutputStream* stream = g_memory_output_stream_new_resizable();
  std::vector<DownloadStart> opens;
  std::vector<int64_t> progress;
  ~MemorySink() { g_object_unref(stream); }
  std::string bytes() const {
    auto* m = G_MEMORY_OUTPUT_STREAM(stream);
    return std::string(static_cast<const char*>(g_memory_output_stream_get_data(m)),
                       g_memory_output_stream_get_data_size(m));
  }
  // The callbacks hold a pointer to this sink, so it must outlive the download and stay where it
  // is. Repeated opens are all recorded but share one stream, which is not emptied in between.
  DownloadTarget target(int64_t resumeFrom = 0, std::string ifRange = {}) {
    DownloadTarget t;
    t.open = [this](const DownloadStart& s) {
      opens.push_back(s);
      return G_OUTPUT_STREAM(g_object_ref(stream));
    };
    t.progress = [this](int64_t received, int64_t) { progress.push_back(received); };
    t.resumeFrom = resumeFrom;
    t.ifRange = std::move(ifRange);
    return t;
  }
};

}  // namespace

TEST(HttpClient, CancellingTheScopeAbortsARequestInFlight) {
  AddonStandIn server;
  server.reply("/slow", Reply::hang());
  CancelScope scope;
  HttpRequest request = getOf(server.baseUrl() + "/slow");
  request.cancel = scope.token();
  auto task = HttpClient::shared().send(std::move(request));
  bool done = false;
  HttpError::Kind kind{};
  // The closure is kept in a named variable because the coroutine reaches its captures through it
  // after each suspension; a temporary would be gone by the time the request fails.
  auto run = [&]() -> Task<void> {
    try {
      co_await std::move(task);
    } catch (const HttpError& e) {
      kind = e.kind();
    }
    done = true;
  };
  spawn(run());
  // Waits until the server holds the request, so the cancel below meets one that is under way and
  // not one still to be sent.
  ASSERT_TRUE(pumpUntil([&] { return server.held() == 1; }));
  scope.cancel();
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_EQ(kind, HttpError::Kind::Cancelled);
  // A request of an already-cancelled scope never leaves.
  HttpRequest again = getOf(server.baseUrl() + "/slow");
  again.cancel = scope.token();
  EXPECT_EQ(failureOf(HttpClient::shared().send(std::move(again))), HttpError::Kind::Cancelled);
  EXPECT_EQ(server.requests().size(), 1u);
  // A spawned request that ends this way is no failure to report.
  std::vector<std::string> logged;
  observeLogForTesting([&](std::string_view line) { logged.emplace_back(line); });
  HttpRequest spawned = getOf(server.baseUrl() + "/slow");
  spawned.cancel = scope.token();
  spawn(HttpClient::shared().send(std::move(spawned)));
  spawn(runOnWorker([] {}, scope.token()));
  // The condition is never true, so this just runs the loop for its full 50 ms, giving both
  // spawned tasks time to end and to log if they were going to.
  pumpUntil([] { return false; }, 50);
  observeLogForTesting({});
  EXPECT_TRUE(logged.empty()) << logged.front();
}

// A server that accepts and says nothing, and one that drips a byte now and then, both end in a
// time-out error instead of a wait without end.
TEST(HttpClient, SilentAndDrippingServersHitTheirLimits) {
  AddonStandIn server;
  server.reply("/silent", Reply::hang());
  server.reply("/drip", Reply::drip(20));
  server.reply("/ok", Reply{200, "fine", "text/plain", 50});
  // Each case lets a different limit strike first. The silent server meets an inactivity limit of
  // 100 ms, far below the 5000 for connecting. The dripping one keeps sending, so its 5000 ms of
  // inactivity never pass and the total of 300 ends it.
  struct Case {
    const char* path;
    HttpLimits limits;
  } cases[] = {
      {"/silent", {.connectMs = 5000, .inactivityMs = 100, .totalMs = 0}},
      {"/drip", {.connectMs = 5000, .inactivityMs = 5000, .totalMs = 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HttpRequest request = getOf(server.baseUrl() + c.path);
    request.limits = c.limits;
    EXPECT_EQ(failureOf(HttpClient::shared().send(std::move(request))), HttpError::Kind::TimedOut);
  }
  // A limit longer than the answer takes leaves it alone.
  HttpRequest ok = getOf(server.baseUrl() + "/ok");
  ok.limits = HttpLimits{.connectMs = 5000, .inactivityMs = 5000, .totalMs = 5000};
  EXPECT_EQ(blockOn(HttpClient::shared().send(std::move(ok))).body, "fine");
}

// A server whose accept queue is full drops new connection attempts, so connecting never ends:
// the connect limit turns that into a time-out.
TEST(HttpClient, AConnectionThatNeverOpensHitsTheConnectLimit) {
  GSocket* listener = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
  ASSERT_NE(listener, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
  ASSERT_TRUE(g_socket_bind(listener, any, TRUE, nullptr));
  // Has to come before the listen call, which is what passes the backlog to the system.
  g_socket_set_listen_backlog(listener, 0);
  ASSERT_TRUE(g_socket_listen(listener, nullptr));
  GSocketAddress* bound = g_socket_get_local_address(listener, nullptr);
  unsigned port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  // Fill the queue: nobody ever accepts.
  std::vector<GSocket*> fillers;
  for (int i = 0; i < 4; ++i) {
    GSocket* s = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    // Without this, a connect that finds the queue full would block the test itself. Non-blocking,
    // the call returns at once, its pending result is ignored, and the sockets kept in the vector
    // go on occupying the queue until the request has failed.
    g_socket_set_blocking(s, FALSE);
    g_socket_connect(s, bound, nullptr, nullptr);
    fillers.push_back(s);
  }
  HttpRequest request = getOf("http://127.0.0.1:" + std::to_string(port) + "/");
  request.limits = HttpLimits{.connectMs = 300, .inactivityMs = 60000, .totalMs = 0};
  EXPECT_EQ(failureOf(HttpClient::shared().send(std::move(request))), HttpError::Kind::TimedOut);
  for (auto* s : fillers) g_object_unref(s);
  g_object_unref(bound);
  g_object_unref(any);
  g_object_unref(loopback);
  g_object_unref(listener);
}

// POST and PATCH go over one kept-alive connection when the request allows a resend; otherwise
// each opens its own. By default the server closes every connection after its answer.
TEST(HttpClient, ReusesConnectionsForWritesThatAllowIt) {
  // Ten requests each: with reuse and room for 1000 per connection they share one; without reuse
  // they take ten in spite of that room; with reuse but one request per connection, the server's
  // closing forces ten again.
  struct Case {
    bool reuse;
    unsigned perConnection;
    size_t connections;
  } cases[] = {{true, 1000, 1}, {false, 1000, 10}, {true, 1, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "reuse " << c.reuse << ", per connection " << c.perConnection);
    AddonStandIn server;
    server.setRequestsPerConnection(c.perConnection);
    server.reply("/records", Reply{200, "{}", "application/json"});
    // Client and server are new for each case, so no connection kept from the case before can
    // lower the count.
    HttpClient client;
    for (int i = 0; i < 10; ++i) {
      HttpRequest request = getOf(server.baseUrl() + "/records");
      request.method = i % 2 ? "PATCH" : "POST";
      request.body = HttpBody::json("{\"n\":" + std::to_string(i) + "}");
      request.reuseConnection = c.reuse;
      EXPECT_EQ(blockOn(client.send(std::move(request))).status, 200);
    }
    EXPECT_EQ(server.connectionsSeen(), c.connections);
  }
}

TEST(HttpClient, DownloadsStreamRangesAndRawBytes) {
  korvel::testing::TempDir dir;
  std::string bytes;
  // The pattern repeats every 253 bytes, so a body from the wrong offset shows: byte 100000 is 65
  // (100000 = 395 * 253 + 65), while the file starts with 0.
  for (int i = 0; i < 300000; ++i) bytes.push_back(char(i % 253));
  std::ofstream(dir.file("file.bin"), std::ios::binary) << bytes;
  AddonStandIn server;
  server.serveFile("/file.bin", dir.file("file.bin"), "application/octet-stream");
  std::string packed = gzipped("{\"hello\":\"world\"}");
  server.reply("/packed", Reply{200, packed, "application/json", 0, {{"Content-Encoding", "gzip"}}});
  // Chunked, so SoupServer cannot answer the range by itself.
  server.reply("/whole", Reply{200, "whole body", "text/plain", 0, {{"Transfer-Encoding", "chunked"}}});
  std::string url = server.baseUrl();

  // Whole: several chunks, progress rising to the size.
  MemorySink whole;
  auto res = blockOn(HttpClient::shared().download(getOf(url + "/file.bin"), whole.target()));
  EXPECT_TRUE(res.complete);
  EXPECT_EQ(whole.bytes(), bytes);
  EXPECT_EQ(res.total, int64_t(bytes.size()));
  ASSERT_GE(whole.progress.size(), 2u);
  EXPECT_TRUE(std::is_sorted(whole.progress.begin(), whole.progress.end()));
  EXPECT_EQ(whole.progress.back(), int64_t(bytes.size()));

  // Resumed: the server answers 206 from the offset asked for, with the validator sent along.
  MemorySink rest;
  res = blockOn(HttpClient::shared().download(getOf(url + "/file.bin"), rest.target(100000, "\"v1\"")));
  ASSERT_EQ(rest.opens.size(), 1u);
  EXPECT_EQ(rest.opens[0].status, 206);
  EXPECT_EQ(rest.opens[0].offset, 100000);
  EXPECT_EQ(rest.opens[0].total, int64_t(bytes.size()));
  EXPECT_EQ(rest.bytes(), bytes.substr(100000));
  // Progress counts from the start of the file: the last report is 300000, though only 200000
  // bytes came over.
  EXPECT_EQ(rest.progress.back(), int64_t(bytes.size()));
  auto sent = server.requests().back();
  EXPECT_EQ(findHeader(sent.headers, "Range"), "bytes=100000-");
  EXPECT_EQ(findHeader(sent.headers, "If-Range"), "\"v1\"");

  // A server that ignores the range sends it all again: the sink is told to start over.
  MemorySink again;
  res = blockOn(HttpClient::shared().download(getOf(url + "/whole"), again.target(5)));
  ASSERT_EQ(again.opens.size(), 1u);
  // The offset reported is where the body really starts, 0 and not the 5 asked for, so a target
  // that kept earlier bytes knows to discard them.
  EXPECT_EQ(again.opens[0].offset, 0);
  EXPECT_EQ(again.bytes(), "whole body");

  // No content decoding: the bytes on the wire are what lands, while send() decodes.
  MemorySink raw;
  blockOn(HttpClient::shared().download(getOf(url + "/packed"), raw.target()));
  EXPECT_EQ(raw.bytes(), packed);
  EXPECT_EQ(blockOn(HttpClient::shared().get(url + "/packed")).body, "{\"hello\":\"world\"}");

  // An error status writes nothing.
  MemorySink missing;
  res = blockOn(HttpClient::shared().download(getOf(url + "/nothing"), missing.target()));
  EXPECT_EQ(res.status, 404);
  // The target is not even opened, so a partial file behind it would be left as it was.
  EXPECT_TRUE(missing.opens.empty());
  EXPECT_FALSE(res.complete);
}

TEST(HttpClient, CancellingADownloadStopsItMidBody) {
  korvel::testing::TempDir dir;
  std::string bytes(8 << 20, 'x');
  std::ofstream(dir.file("big.bin"), std::ios::binary) << bytes;
  AddonStandIn server;
  server.serveFile("/big.bin", dir.file("big.bin"), "application/octet-stream");
  CancelScope scope;
  MemorySink sink;
  DownloadTarget target = sink.target();
  // Replaces the sink's own recorder, while its open callback stays and the bytes still land in
  // the sink. The cancel comes from inside the download's callback, and at 8 MiB the first report
  // is due well before the end.
  target.progress = [&](int64_t, int64_t) { scope.cancel(); };
  HttpRequest request = getOf(server.baseUrl() + "/big.bin");
  request.cancel = scope.token();
  bool cancelled = false;
  try {
    blockOn(HttpClient::shared().download(std::move(request), std::move(target)));
  } catch (const HttpError& e) {
    cancelled = e.cancelled();
  }
  EXPECT_TRUE(cancelled);
  EXPECT_GT(sink.bytes().size(), 0u);
  EXPECT_LT(sink.bytes().size(), bytes.size());
}

TEST(HttpClient, BodiesBecomeTextByCharsetOrByWhatTheyHold) {
  const std::string e = "\xC3\xA9";  // é in UTF-8
  // A known charset is followed, even where the bytes do not fit: a lone E9 named as UTF-8 becomes
  // the replacement character EF BF BD. With no charset or an unknown one the bytes decide: valid
  // UTF-8 is kept, anything else is read as Latin-1, so the same E9 becomes C3 A9. A leading BOM
  // is dropped either way.
  struct Case {
    const char* name;
    std::string bytes, contentType, text;
  } cases[] = {
      {"UTF-8, no charset", "caf" + e, "application/json", "caf" + e},
      {"Latin-1, no charset", "caf\xE9", "application/json", "caf" + e},
      {"Latin-1 named", "caf\xE9", "application/json; charset=ISO-8859-1", "caf" + e},
      {"UTF-8 named", "caf" + e, "application/json; charset=utf-8", "caf" + e},
      {"emoji, no charset", "\xF0\x9F\x8E\xAC", "application/json", "\xF0\x9F\x8E\xAC"},
      {"BOM, no charset", "\xEF\xBB\xBF{}", "application/json", "{}"},
      {"BOM, UTF-8 named", "\xEF\xBB\xBF{}", "application/json; charset=utf-8", "{}"},
      {"unknown charset, UTF-8", "caf" + e, "text/plain; charset=x-made-up", "caf" + e},
      {"unknown charset, Latin-1", "caf\xE9", "text/plain; charset=x-made-up", "caf" + e},
      {"no content type", "caf\xE9", "", "caf" + e},
      {"invalid UTF-8 named", "caf\xE9", "application/json; charset=utf-8", "caf\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bodyText(c.bytes, c.contentType), c.text);
  }
}
