// Document sources: their kinds, the kind names, and the torrent's pause request.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/features/connection/types/stream_list.h"
#include "app/features/doc_viewer/doc_source.h"
#include "platform/core/async.h"

using namespace korvel;

namespace {

// Checks how document sources get their kind, what they hold when built, and what a torrent source
// asks of its engine. The kind tests run tables of extensions and paths through the lookup. The
// torrent tests set KORVEL_TORRENT_ENGINE, call init or dispose, and check the error text or the
// requests a local HTTP server received. Environment variables belong to the whole process, so a
// test that sets one clears it at its end. The shared hash is 40 hex digits in mixed case, and the
// pause path must carry it unchanged.
const std::string kHash = "0123456789abcdef0123456789ABCDEF01234567";

// A torrent engine stand-in that records the requests it sees and answers 200.
class EngineStandIn {
 public:
  EngineStandIn() {
    _server = soup_server_new(nullptr, nullptr);
    // A null path makes this the handler for every path, so unexpected requests are recorded too.
    // The server keeps a plain pointer to this object, which therefore has to stay at the same
    // address while the server runs.
    soup_server_add_handler(_server, nullptr, &EngineStandIn::handle, this, nullptr);
    GError* error = nullptr;
    soup_server_listen_local(_server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
    if (error) throw std::runtime_error(error->message);
    // The caller owns both the list and the URIs in it, so they are released together once the
    // port has been copied out.
    GSList* uris = soup_server_get_uris(_server);
    _port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }
  ~EngineStandIn() {
    // Disconnecting first stops the server from listening before the last reference is dropped, so
    // no handler call arrives for an object that is gone.
    soup_server_disconnect(_server);
    g_object_unref(_server);
  }
  std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(_port); }
  std::vector<std::string> seen;  // "METHOD path body"

 private:
  // Static because libsoup takes a plain C callback; the object comes back through the last
  // argument.
  static void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer self) {
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    // An empty body may have a null data pointer, from which a std::string must not be built.
    // Passing the length keeps any zero bytes in the text.
    std::string text = body->data ? std::string(body->data, body->length) : "";
    static_cast<EngineStandIn*>(self)->seen.push_back(std::string(soup_server_message_get_method(msg)) + " " +
                                                      path + " " + text);
    soup_server_message_set_status(msg, 200, nullptr);
  }
  SoupServer* _server;
  int _port = 0;
};

}  // namespace

// The lookup is exact: "PDF", ".pdf" and "mp4 " are all unknown. A caller has to remove the dot
// and lower the case first.
TEST(DocKinds, ExtensionTable) {
  struct Case {
    const char* extension;
    DocType type;
  } cases[] = {
      {"pdf", DocType::pdf},    {"mp4", DocType::video},  {"3gp", DocType::video},   {"mpeg", DocType::video},
      {"opus", DocType::audio}, {"m4a", DocType::audio},  {"heic", DocType::photo},  {"raw", DocType::photo},
      {"svg", DocType::photo},  {"PDF", DocType::unknown}, {".pdf", DocType::unknown}, {"mp4 ", DocType::unknown},
      {"", DocType::unknown},   {"txt", DocType::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(getTypeFromExtension(c.extension), c.type) << c.extension;
  EXPECT_EQ(toString(DocType::pdf), "DocType.pdf");
  EXPECT_EQ(toString(DocType::video), "DocType.video");
  EXPECT_EQ(toString(DocType::audio), "DocType.audio");
  EXPECT_EQ(toString(DocType::photo), "DocType.photo");
  EXPECT_EQ(toString(DocType::unknown), "DocType.unknown");
}

// Unlike the bare table lookup, a file source ignores case, so Report.PDF is a pdf. A name with no
// extension, or with nothing after its last dot, is unknown.
TEST(DocKinds, KindOfASource) {
  struct Case {
    const char* path;
    DocType type;
  } cases[] = {
      {"/home/u/Documents/Report.PDF", DocType::pdf},
      {"/home/u/archive.tar.gz", DocType::unknown},
      {"/home/u/clip.MKV", DocType::video},
      {"/home/u/song.Mp3", DocType::audio},
      {"/home/u/README", DocType::unknown},
      {"/home/u/my.dir/README", DocType::unknown},
      {"/home/u/photo.jpeg", DocType::photo},
      {"/home/u/trailing.", DocType::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(FileSource("t", "external", c.path).kind(), c.type) << c.path;

  EXPECT_EQ(MediaURLSource("tt1", "Film", "https://h/book.pdf").kind(), DocType::video) << "URLs are not looked at";
  // The kind comes from the file name, Show S1.mp4, and stays video even after the URL is set to
  // something ending in .pdf.
  TorrentSource torrent("tt1", "Show S1", kHash, "Show S1.mp4", "1");
  torrent.url = "http://127.0.0.1:64544/torrents/x/stream/0.pdf";
  EXPECT_EQ(torrent.kind(), DocType::video);
  EXPECT_EQ(TorrentSource("tt1", "Doc", kHash, "Doc.PDF").kind(), DocType::pdf);
}

TEST(DocSources, FieldsAsBuilt) {
  MediaURLSource media("tt1", "Film", "https://h/v.mp4");
  EXPECT_EQ(media.id, "tt1");
  EXPECT_EQ(media.title, "Film");
  EXPECT_FALSE(media.season);
  EXPECT_TRUE(media.headers.empty());
  // The last argument is the season. It is optional, and the media source above, built without
  // one, leaves it unset.
  TorrentSource torrent("tt2:1:3", "Show S1", kHash, "Show S1.mp4", "1");
  EXPECT_EQ(torrent.url, "") << "a torrent has no URL before it is prepared";
  EXPECT_EQ(torrent.season, "1");
  // The base preparation completes at once.
  std::shared_ptr<DocSource> source = std::make_shared<FileSource>("Song", "external", "/tmp/Song.mp3");
  EXPECT_NO_THROW(blockOn(source->init()));
}

// The first two hashes are well formed, 40 hex digits and 32 base32 characters, so they get as far
// as the engine and fail there. The others are refused for the hash itself. One keeps the length
// of 40 but ends in a slash, and another ends in 1, which base32 does not use, so characters are
// checked as well as length.
TEST(TorrentSources, PreparationFailsWithoutAnEngineAndRefusesBadHashes) {
  // Nothing listens at the engine address and there is no engine binary to start there.
  setenv("KORVEL_TORRENT_ENGINE", "http://127.0.0.1:9", 1);
  setenv("KORVEL_TORRENTD_BINARY", "/nonexistent/korvel-torrentd", 1);
  struct Case {
    std::string hash;
    const char* message;
  } cases[] = {
      {kHash, "The torrent engine is not running and /nonexistent/korvel-torrentd is missing"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", "The torrent engine is not running and /nonexistent/korvel-torrentd is missing"},
      {"../../torrents", "Invalid torrent info hash"},
      {kHash.substr(0, 39) + "/", "Invalid torrent info hash"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ234561", "Invalid torrent info hash"},
      {"", "Invalid torrent info hash"},
  };
  for (const auto& c : cases) {
    TorrentSource source("tt1", "Film", c.hash, "Film.mp4");
    try {
      blockOn(source.init());
      // Reached only if init returned normally. ADD_FAILURE does not leave the loop, so the URL
      // check and the remaining cases still run.
      ADD_FAILURE() << c.hash;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.message) << c.hash;
    }
    // A failed preparation must leave the URL as empty as it was before.
    EXPECT_EQ(source.url, "");
  }
  unsetenv("KORVEL_TORRENT_ENGINE");
  unsetenv("KORVEL_TORRENTD_BINARY");
}

TEST(TorrentSources, DisposeAsksTheEngineToPauseOnce) {
  EngineStandIn engine;
  setenv("KORVEL_TORRENT_ENGINE", engine.baseUrl().c_str(), 1);
  TorrentSource good("tt1", "Film", kHash, "Film.mp4");
  good.dispose();
  // The request is sent in the background after dispose returns, so the loop has to be pumped
  // until the engine sees it, for at most five seconds.
  EXPECT_TRUE(pumpUntil([&] { return !engine.seen.empty(); }, 5000));
  TorrentSource bad("tt1", "Film", "x/../../admin", "Film.mp4");
  bad.dispose();
  // A second dispose of the same source sends a second request, so once means once per call. The
  // bad hash between the two must add nothing.
  good.dispose();
  EXPECT_TRUE(pumpUntil([&] { return engine.seen.size() >= 2; }, 5000));
  // Room for a stray request from the bad hash to arrive.
  blockOn([]() -> Task<void> { co_await korvel::sleep(100); }());
  // Each entry ends in a space because the body that follows the path is empty.
  EXPECT_EQ(engine.seen, (std::vector<std::string>{"POST /torrents/" + kHash + "/pause ",
                                                   "POST /torrents/" + kHash + "/pause "}));
  unsetenv("KORVEL_TORRENT_ENGINE");
}
