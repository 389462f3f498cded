// The session's subtitle files: what is fetched and unpacked, what is refused, and the cap on what
// is kept.
#include "app/features/doc_viewer/video/subtitle_cache.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <fstream>

#include "peers/addon/addon_stand_in.h"
#include "platform/core/async.h"

namespace korvel {
namespace {

using peers::AddonStandIn;
using peers::Reply;

// Compresses everything in a single convert call flagged as the end of the input, so the buffer
// must hold the whole result at once. The 1024 spare bytes cover the gzip header and trailer when
// the text is short: the 38 bytes of kSrt get a 1062-byte buffer.
std::string gzip(const std::string& text) {
  GZlibCompressor* gz = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 9);
  std::string out;
  std::vector<char> buf(text.size() + 1024);
  gsize read = 0, written = 0;
  g_converter_convert(G_CONVERTER(gz), text.data(), text.size(), buf.data(), buf.size(), G_CONVERTER_INPUT_AT_END,
                      &read, &written, nullptr);
  out.assign(buf.data(), written);
  g_object_unref(gz);
  return out;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Returns the message of the exception the fetch throws, or an empty string when the fetch
// succeeds. An address that is wrongly accepted therefore shows up as a mismatch against the
// expected message.
std::string failureOf(SubtitleCache& cache, const std::string& url) {
  try {
    blockOn(cache.fetch(url));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

const std::string kSrt = "1\n00:00:00,000 --> 00:00:02,000\nHello\n";

TEST(SubtitleCacheTest, UnpacksWhatIsGzippedAndRefusesWhatIsNotASubtitle) {
  AddonStandIn server;
  std::string vtt = "WEBVTT\n\n00:00:00.000 --> 00:00:02.000\nHallo\n";
  server.reply("/a.srt", Reply{.body = kSrt, .contentType = "text/plain"});
  server.reply("/b.vtt.gz", Reply{.body = gzip(vtt), .contentType = "application/gzip"});
  server.reply("/html.srt", Reply{.body = "<html><body>Rate limited</body></html>", .contentType = "text/html"});
  // Twenty bytes reach past the gzip header into the compressed data, so the stream starts well
  // and stops before its end mark.
  server.reply("/cut.gz", Reply{.body = gzip(kSrt).substr(0, 20), .contentType = "application/gzip"});
  // 64 MiB of newlines packed into a few kilobytes.
  server.reply("/bomb.gz", Reply{.body = gzip(std::string(64u << 20, '\n')), .contentType = "application/gzip"});
  // Begins as a proper subtitle, so only its size can be the reason for refusing it.
  server.reply("/huge.srt", Reply{.body = kSrt + std::string(5u << 20, 'x'), .contentType = "text/plain"});
  server.reply("/gone.srt", Reply{.status = 404, .body = "no", .contentType = "text/plain"});

  SubtitleCache cache;
  std::string a = blockOn(cache.fetch(server.baseUrl() + "/a.srt"));
  EXPECT_EQ(readAll(a), kSrt);
  std::string b = blockOn(cache.fetch(server.baseUrl() + "/b.vtt.gz"));
  EXPECT_EQ(readAll(b), vtt);
  EXPECT_TRUE(g_str_has_suffix(b.c_str(), ".vtt"));
  GStatBuf st;
  ASSERT_EQ(g_stat(b.c_str(), &st), 0);
  // Readable and writable by the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  struct Case {
    // The file address points at the copy just fetched, which exists and holds a good subtitle, so
    // its scheme is the only ground for refusal.
    std::string url, failure;
  } cases[] = {
      {server.baseUrl() + "/html.srt", "not a subtitle file"},
      {server.baseUrl() + "/cut.gz", "broken gzip data: cut short"},
      {server.baseUrl() + "/bomb.gz", "too large"},
      {server.baseUrl() + "/huge.srt", "too large"},
      {server.baseUrl() + "/gone.srt", "the server answered 404"},
      {"file://" + a, "not an http or https address"},
      {"ftp://127.0.0.1/a.srt", "not an http or https address"},
  };
  for (const auto& c : cases) EXPECT_EQ(failureOf(cache, c.url), c.failure) << c.url;
  // Only the two good files count: none of the seven refusals left an entry behind.
  EXPECT_EQ(cache.keptFiles(), 2u);
}

TEST(SubtitleCacheTest, KeepsFilesForTheSessionWithinItsCapOldestUseFirstOut) {
  AddonStandIn server;
  for (const char* name : {"/1.srt", "/2.srt", "/3.srt"}) server.reply(name, Reply{.body = kSrt, .contentType = "text/plain"});
  // Room for exactly two copies of kSrt: 2 x 38 = 76 bytes.
  SubtitleCache cache(SubtitleCache::Limits{.fileBytes = 1024, .totalBytes = kSrt.size() * 2});
  std::string one = blockOn(cache.fetch(server.baseUrl() + "/1.srt"));
  std::string two = blockOn(cache.fetch(server.baseUrl() + "/2.srt"));
  // Asked again: from the cache, and now the most recent use.
  EXPECT_EQ(blockOn(cache.fetch(server.baseUrl() + "/1.srt")), one);
  // The second fetch of this address never reached the server.
  EXPECT_EQ(server.count("/1.srt"), 1u);
  // A third file would make 114 bytes against a cap of 76, so one must go. The file 2 has now
  // waited longest since its last use, although 1 was fetched before it.
  blockOn(cache.fetch(server.baseUrl() + "/3.srt"));
  EXPECT_EQ(cache.keptBytes(), kSrt.size() * 2);
  EXPECT_TRUE(cache.holds(server.baseUrl() + "/1.srt"));
  EXPECT_FALSE(cache.holds(server.baseUrl() + "/2.srt"));
  // Dropping an entry also deletes its file from disk, while the path handed out for 1 stays
  // valid.
  EXPECT_FALSE(g_file_test(two.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_TRUE(g_file_test(one.c_str(), G_FILE_TEST_EXISTS));
}

}  // namespace
}  // namespace korvel
