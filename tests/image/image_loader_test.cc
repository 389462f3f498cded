// The network-image loader against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>
#include <glib/gstdio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peers/addon/addon_stand_in.h"
#include "peers/demo_addon/demo_media.h"
#include "platform/core/async.h"
#include "platform/image/image_loader.h"
#include "platform/image/image_url.h"
#include "platform/image/memory_image_cache.h"
#include "tests/support/test_app_host.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

using peers::Reply;

// A latency holds the answer back, which gives a test time to add more callers or cancel some
// while the download is still out.
Reply picture(const std::string& bytes, const char* type = "image/png", unsigned latencyMs = 0) {
  Reply r;
  r.body = bytes;
  r.contentType = type;
  r.latencyMs = latencyMs;
  return r;
}

// A folder that doesn't exist yields an empty list, the same as an empty one, so a cache that was
// never written to needs no special case. The names come in no particular order.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (GDir* d = g_dir_open(dir.c_str(), 0, nullptr)) {
    while (const char* n = g_dir_read_name(d)) names.push_back(n);
    g_dir_close(d);
  }
  return names;
}

// One load, run to its end; the picture or the failure.
struct Outcome {
  Glib::RefPtr<Gdk::Pixbuf> pixbuf;
  std::optional<std::string> error;
  bool cancelled = false;
  bool done = false;
};

// The address is taken by value because the coroutine goes on after its caller has returned. The
// loader is only referenced and has to outlive the load.
Task<void> loadInto(ImageLoader& loader, std::string url, int w, int h, CancelScope::Token token, ImageFit fit,
                    std::shared_ptr<Outcome> out) {
  try {
    out->pixbuf = co_await loader.load(url, w, h, token, fit);
  } catch (const ImageError& e) {
    out->error = e.what();
    out->cancelled = e.cancelled();
  }
  // Set last, so whoever sees done also sees the picture or the error.
  out->done = true;
}

// Returns without waiting, which lets a test have several loads under way at once; loadNow is the
// variant that waits. The default token belongs to no scope of the test.
std::shared_ptr<Outcome> start(ImageLoader& loader, const std::string& url, int w, int h, CancelScope::Token token = {},
                               ImageFit fit = ImageFit::Cover) {
  auto out = std::make_shared<Outcome>();
  spawn(loadInto(loader, url, w, h, token, fit, out));
  return out;
}

std::shared_ptr<Outcome> loadNow(ImageLoader& loader, const std::string& url, int w, int h,
                                 ImageFit fit = ImageFit::Cover) {
  auto out = start(loader, url, w, h, {}, fit);
  EXPECT_TRUE(pumpUntil([&] { return out->done; }));
  return out;
}

struct ImageLoaderTest : ::testing::Test {
  void SetUp() override { test::ensureGtk(); }
  testing::TempDir dir;
  peers::AddonStandIn server;
  std::string cacheDir() const { return dir.file("images"); }
  // Loaders built from these options share one folder, which is how a test imitates a restart.
  ImageLoaderOptions options() {
    ImageLoaderOptions o;
    o.cacheDir = cacheDir();
    return o;
  }
  std::string url(const std::string& path) const { return server.baseUrl() + path; }
};

TEST_F(ImageLoaderTest, OneDownloadPerAddressHoweverManyCardsAsk) {
  ImageLoader loader(options());
  // The delay of 150 ms keeps the download out while the loop below adds all twelve callers, so
  // they have something to share.
  server.reply("/poster.png", picture(peers::solidPicture(400, 600, 0x3366cc), "image/png", 150));
  std::vector<std::shared_ptr<Outcome>> small, large;
  for (int i = 0; i < 6; ++i) {
    small.push_back(start(loader, url("/poster.png"), 100, 150));
    large.push_back(start(loader, url("/poster.png"), 200, 300));
  }
  ASSERT_TRUE(pumpUntil([&] {
    // The wait ends only when both lists are finished, since the counters below are meant to cover
    // the twelve loads together.
    for (auto* list : {&small, &large})
      for (auto& o : *list)
        if (!o->done) return false;
    return true;
  }));
  for (auto& o : small) {
    ASSERT_TRUE(o->pixbuf) << o->error.value_or("");
    EXPECT_EQ(o->pixbuf->get_width(), 100);
  }
  for (auto& o : large) {
    ASSERT_TRUE(o->pixbuf) << o->error.value_or("");
    EXPECT_EQ(o->pixbuf->get_width(), 200);
  }
  EXPECT_EQ(server.count("/poster.png"), 1u);
  // Twelve loads lead to one download and two decodes: the bytes are shared by address, the
  // decoded picture by address and size.
  EXPECT_EQ(loader.stats().decodes, 2u);  // once per shown size
  EXPECT_EQ(loader.inFlight(), 0u);
}

TEST_F(ImageLoaderTest, DecodesAtTheShownSize) {
  ImageLoader loader(options());
  std::string png = peers::solidPicture(400, 600, 0xcc3333);
  server.reply("/p.png", picture(png));
  server.reply("/p.webp", picture(peers::convertPicture(png, "webp"), "image/webp"));
  // The source is 400x600. Contain in 100x100 scales by the smaller factor, 100/600, and 66.7 is
  // rounded to 67, giving 67x100. Cover scales by the larger one, 100/400, to 100x150 and then
  // crops to the area. With a height of 0 the width alone sets the scale: 200/400 makes 600 into
  // 300.
  struct Case {
    const char* path;
    int w, h;
    ImageFit fit;
    int wantW, wantH;
  } cases[] = {
      {"/p.png", 100, 150, ImageFit::Cover, 100, 150},
      {"/p.png", 100, 100, ImageFit::Cover, 100, 100},   // cropped to the area
      {"/p.png", 100, 100, ImageFit::Contain, 67, 100},  // fits inside, aspect kept
      {"/p.png", 200, 0, ImageFit::Cover, 200, 300},     // height follows the width
      {"/p.webp", 50, 75, ImageFit::Cover, 50, 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    auto out = loadNow(loader, url(c.path), c.w, c.h, c.fit);
    ASSERT_TRUE(out->pixbuf) << out->error.value_or("");
    EXPECT_EQ(out->pixbuf->get_width(), c.wantW);
    EXPECT_EQ(out->pixbuf->get_height(), c.wantH);
  }
  // The colour survives the trip through both formats.
  auto out = loadNow(loader, url("/p.webp"), 50, 75);
  const guint8* px = out->pixbuf->get_pixels();
  // The first two bytes are the red and green of the first pixel. The margin of 8 leaves room for
  // rounding in scaling and in the conversion to WebP.
  EXPECT_NEAR(px[0], 0xcc, 8);
  EXPECT_NEAR(px[1], 0x33, 8);
}

TEST_F(ImageLoaderTest, SecondLoadComesFromMemoryAndAWarmStartFromDisk) {
  std::vector<std::string> paths = {"/a.png", "/b.png", "/c.webp"};
  for (size_t i = 0; i < paths.size(); ++i) server.reply(paths[i], picture(peers::solidPicture(40, 60, 0x102030 * (i + 1))));
  {
    // The inner block ends this loader's life before the folder is inspected and a second loader
    // is built over it.
    ImageLoader loader(options());
    for (auto& p : paths) ASSERT_TRUE(loadNow(loader, url(p), 20, 30)->pixbuf);
    // The second round asks for the same addresses at the same size, which is what the memory
    // cache can answer: three hits and no new requests.
    for (auto& p : paths) ASSERT_TRUE(loadNow(loader, url(p), 20, 30)->pixbuf);
    EXPECT_EQ(loader.stats().memoryHits, 3u);
  }
  EXPECT_EQ(server.requests().size(), 3u);
  // File names are hashes: nothing of the address reaches the file system.
  auto files = filesIn(cacheDir());
  ASSERT_EQ(files.size(), 3u);
  for (auto& f : files) {
    EXPECT_EQ(f.size(), 64u) << f;
    EXPECT_EQ(f.find_first_not_of("0123456789abcdef"), std::string::npos) << f;
  }
  server.clearRequests();
  // A new loader starts with empty memory, so with no requests made the pictures can only have
  // come from the folder.
  ImageLoader warm(options());
  for (auto& p : paths) ASSERT_TRUE(loadNow(warm, url(p), 20, 30)->pixbuf);
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_EQ(warm.stats().diskHits, 3u);
}

// Pictures reach the screen before their bytes are on disk; a loader made meanwhile over the same
// folder (the next start of a screen) must still find them rather than fetch them again.
TEST_F(ImageLoaderTest, ALoaderMadeWhileWritesAreOutFindsThemWithoutARequest) {
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) {
    paths.push_back("/w" + std::to_string(i) + ".png");
    server.reply(paths.back(), picture(peers::solidPicture(40, 60, 0x203040 * (i + 1))));
  }
  auto first = std::make_unique<ImageLoader>(options());
  for (auto& p : paths) ASSERT_TRUE(loadNow(*first, url(p), 20, 30)->pixbuf);
  server.clearRequests();
  // Made while the first loader is still alive and may have writes under way. The first one is
  // dropped right after, so its unfinished writes must neither be lost nor cause a new fetch.
  ImageLoader next(options());
  first.reset();
  for (auto& p : paths) ASSERT_TRUE(loadNow(next, url(p), 20, 30)->pixbuf);
  EXPECT_EQ(server.requests().size(), 0u);
  // Another size of a picture still being written decodes from its bytes, not from a second fetch.
  server.reply("/x.png", picture(peers::solidPicture(40, 60, 0x405060)));
  ASSERT_TRUE(loadNow(next, url("/x.png"), 20, 30)->pixbuf);
  // The other size isn't in memory as a decoded picture, so this load needs the original bytes
  // again; the count below shows they weren't fetched twice.
  ASSERT_TRUE(loadNow(next, url("/x.png"), 10, 15)->pixbuf);
  EXPECT_EQ(server.count("/x.png"), 1u);
}

TEST_F(ImageLoaderTest, RefusedAndFailedPicturesFailAndLeaveNothingOnDisk) {
  auto o = options();
  // The caps are set low so that small test data can pass them: the 200 KiB body is over 64 KiB,
  // and 1000x1000 makes 1000000 pixels against 250000.
  o.maxDownloadBytes = 64 * 1024;
  o.maxPixels = 500 * 500;
  ImageLoader loader(o);
  server.reply("/corrupt.png", picture("\x89PNG\r\n\x1a\n not really a picture"));
  server.reply("/empty.png", picture(""));
  server.reply("/missing.png", picture(peers::solidPicture(10, 10, 0), "image/png"));
  server.replyJson("/gone.png", {{"error", "not found"}}, 404);
  server.reply("/bytes.png", picture(std::string(200 * 1024, 'x')));
  // A single colour packs into few bytes, so this picture gets past the byte cap and is stopped by
  // the pixel cap alone.
  server.reply("/pixels.png", picture(peers::solidPicture(1000, 1000, 0x00ff00)));
  struct Case {
    std::string url;
    const char* why;
    const char* says;
  } cases[] = {
      {"file:///etc/passwd", "a local file", "Refused"},
      {"data:image/png;base64,iVBORw0KGgo=", "inline data", "Refused"},
      {"ftp://127.0.0.1/x.png", "another scheme", "Refused"},
      {url("/corrupt.png"), "bytes that are no picture", "decode"},
      {url("/empty.png"), "an empty body", "Empty"},
      {url("/gone.png"), "a 404 answer", "404"},
      {url("/bytes.png"), "more bytes than the cap", "larger than"},
      {url("/pixels.png"), "more pixels than the cap", "too large: 1000x1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto out = loadNow(loader, c.url, 100, 150);
    EXPECT_FALSE(out->pixbuf);
    ASSERT_TRUE(out->error);
    EXPECT_NE(out->error->find(c.says), std::string::npos) << *out->error;
    EXPECT_FALSE(out->cancelled);
  }
  // Covers the bodies that did arrive, such as the corrupt and the oversized picture: bytes that
  // fail must not be stored, or a later start would read them back.
  EXPECT_TRUE(filesIn(cacheDir()).empty());
  for (const auto& r : server.requests()) EXPECT_NE(r.path, "/missing.png");
  // Five HTTP addresses and five requests, so a failure isn't retried within a load either.
  EXPECT_EQ(server.requests().size(), 5u);  // the three other schemes never reached the network
  EXPECT_EQ(loader.inFlight(), 0u);
}

TEST_F(ImageLoaderTest, ACancelledCallerLeavesAtOnceAndTheLastOneAbortsTheDownload) {
  ImageLoader loader(options());
  server.reply("/slow.png", picture(peers::solidPicture(40, 60, 0x888888), "image/png", 600));
  // Held by pointer so the test can destroy the scope early, and destroying it is what cancels its
  // token.
  auto first = std::make_unique<CancelScope>();
  CancelScope second;
  auto a = start(loader, url("/slow.png"), 20, 30, first->token());
  auto b = start(loader, url("/slow.png"), 20, 30, second.token());
  // Waits until the request has reached the server, so the cancel hits a download that is running
  // and not one that hasn't begun.
  pumpUntil([&] { return server.count("/slow.png") == 1; });
  first.reset();  // the card left the screen
  ASSERT_TRUE(pumpUntil([&] { return a->done; }));
  EXPECT_TRUE(a->cancelled);
  // The other caller still waits for the same download, so one cancel must not end it for both.
  EXPECT_FALSE(b->done);
  ASSERT_TRUE(pumpUntil([&] { return b->done; }));
  EXPECT_TRUE(b->pixbuf) << b->error.value_or("");

  // Alone and cancelled: the download stops, and a later card starts afresh.
  server.reply("/slower.png", picture(peers::solidPicture(40, 60, 0x444444), "image/png", 600));
  auto only = std::make_unique<CancelScope>();
  auto c = start(loader, url("/slower.png"), 20, 30, only->token());
  pumpUntil([&] { return server.count("/slower.png") == 1; });
  only.reset();
  // The caller is released at once while the download may take a moment longer to wind up, so both
  // are waited for.
  ASSERT_TRUE(pumpUntil([&] { return c->done && loader.inFlight() == 0; }));
  EXPECT_TRUE(c->cancelled);
  EXPECT_TRUE(filesIn(cacheDir()).size() == 1u);  // only /slow.png was kept
  auto d = loadNow(loader, url("/slower.png"), 20, 30);
  EXPECT_TRUE(d->pixbuf) << d->error.value_or("");
  // The second request shows that the aborted download left nothing behind that a later card could
  // have been given.
  EXPECT_EQ(server.count("/slower.png"), 2u);

  CancelScope already;
  already.cancel();
  // 21x31 hasn't been loaded before, so memory has no ready picture for it, and a token cancelled
  // beforehand has to end the load on its own.
  auto e = start(loader, url("/slow.png"), 21, 31, already.token());
  ASSERT_TRUE(pumpUntil([&] { return e->done; }));
  EXPECT_TRUE(e->cancelled);
}

TEST_F(ImageLoaderTest, DiskCacheStaysUnderItsCapDroppingTheLeastRecentlyUsed) {
  std::vector<std::string> bodies;
  for (int i = 0; i < 5; ++i) {
    // The width grows by one per picture, so the bodies differ but stay close in size, which the
    // cap below depends on.
    bodies.push_back(peers::solidPicture(64 + i, 96, 0x111111 * (i + 1)));
    server.reply("/p" + std::to_string(i) + ".png", picture(bodies.back()));
  }
  auto o = options();
  // Two and a half times the first body: two files fit and a third doesn't, and the spare half
  // absorbs the small differences in size.
  o.diskCapBytes = bodies[0].size() * 2 + bodies[0].size() / 2;  // room for two
  {
    // The loader is gone before the folder is measured, so the count isn't taken in the middle of
    // its work.
    ImageLoader loader(o);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(loadNow(loader, url("/p" + std::to_string(i) + ".png"), 32, 48)->pixbuf);
  }
  size_t total = 0;
  for (auto& f : filesIn(cacheDir())) {
    GStatBuf st;
    ASSERT_EQ(g_stat((cacheDir() + "/" + f).c_str(), &st), 0);
    total += size_t(st.st_size);
  }
  EXPECT_LE(total, o.diskCapBytes);
  EXPECT_EQ(filesIn(cacheDir()).size(), 2u);
  server.clearRequests();
  ImageLoader next(o);
  // The two pictures loaded last are the ones expected to remain. They are checked before /p0.png,
  // because loading that one again needs room and may push one of them out.
  ASSERT_TRUE(loadNow(next, url("/p4.png"), 32, 48)->pixbuf);
  ASSERT_TRUE(loadNow(next, url("/p3.png"), 32, 48)->pixbuf);
  EXPECT_EQ(server.requests().size(), 0u);
  ASSERT_TRUE(loadNow(next, url("/p0.png"), 32, 48)->pixbuf);
  EXPECT_EQ(server.count("/p0.png"), 1u);
}

TEST(MemoryImageCache, KeepsTheMostRecentlyUsedUnderItsCap) {
  test::ensureGtk();
  auto make = [] { return Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 10, 10); };
  // The cap is set in units of one measured entry, so the test doesn't depend on how a picture's
  // size is computed.
  size_t one = MemoryImageCache::sizeOf(make());
  MemoryImageCache cache(one * 2);
  cache.put("a", make());
  cache.put("b", make());
  // Reading counts as use. The order is now b, then a, so the third entry pushes out b, although a
  // was put in first.
  ASSERT_TRUE(cache.get("a"));  // now b is the oldest
  cache.put("c", make());
  EXPECT_TRUE(cache.get("a"));
  EXPECT_FALSE(cache.get("b"));
  EXPECT_TRUE(cache.get("c"));
  EXPECT_LE(cache.bytes(), one * 2);
}

TEST(ImageProxyUrl, EncodesTheSourceAsAQueryComponent) {
  // An empty prefix returns the source untouched, even with a space in it. With a prefix the whole
  // source is encoded, so its own slashes and query can't be read as part of the proxy's address.
  // A space becomes "+", and a real plus therefore has to become %2B. The "@webp" ending is added
  // after encoding and stays readable.
  struct Case {
    const char* prefix;
    const char* source;
    const char* want;
  } cases[] = {
      {"", "https://img.example/p 1.jpg", "https://img.example/p 1.jpg"},
      {"https://proxy.example/insecure/plain/", "https://img.example/a/b.jpg?x=1&y=2",
       "https://proxy.example/insecure/plain/https%3A%2F%2Fimg.example%2Fa%2Fb.jpg%3Fx%3D1%26y%3D2@webp"},
      {"https://proxy.example/insecure/plain/", "http://h/a b~c-d_e.f+g%",
       "https://proxy.example/insecure/plain/http%3A%2F%2Fh%2Fa+b~c-d_e.f%2Bg%25@webp"},
      {"https://proxy.example/insecure/plain/", "http://h/\xc3\xa9", "https://proxy.example/insecure/plain/http%3A%2F%2Fh%2F%C3%A9@webp"},
  };
  for (const auto& c : cases) EXPECT_EQ(imageProxyUrl(c.prefix, c.source), c.want);

  test::ensureGtk();
  ImageLoaderOptions o;
  o.cacheDir = "";
  o.proxyPrefix = "http://127.0.0.1:1/insecure/plain/";
  ImageLoader loader(o);
  // Only builds the address and loads nothing, so no proxy has to be listening there.
  EXPECT_EQ(loader.proxied("http://x/y"), "http://127.0.0.1:1/insecure/plain/http%3A%2F%2Fx%2Fy@webp");
}

}  // namespace
}  // namespace korvel
