// The demo add-on of the dev stack, read through the add-on client: catalogs with genre and
// search, a series with its episodes, and streams that really play (served with byte ranges).
#include <gtest/gtest.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <fstream>

#include "app/features/connection/stremio_connection_service.h"
#include "peers/demo_addon/demo_catalog.h"
#include "peers/demo_addon/demo_media.h"
#include "platform/core/async.h"
#include "tests/addon/addon_test_support.h"

using namespace korvel;
using namespace korvel::testing;

class DemoAddon : public ::testing::Test {
 protected:
  void SetUp() override {
    StremioConnectionService::manifestCache().clear();
    dir = g_dir_make_tmp("demo-XXXXXX", nullptr);
    // Any bytes do for serving; the real videos come from ffmpeg at the add-on's start.
    for (int i = 0; i < 4096; ++i) clip.push_back(char(i * 7));
    video = std::string(dir) + "/clip.mp4";
    std::ofstream(video, std::ios::binary) << clip;
    catalog = std::make_unique<peers::DemoCatalog>(server, std::vector<std::string>{video});
  }
  // The directory must be empty before g_rmdir, which still reads dir, so the string is freed
  // last.
  void TearDown() override {
    g_remove(video.c_str());
    g_rmdir(dir);
    g_free(dir);
  }

  // Declared before catalog and so destroyed after it, because the catalog is built on this
  // server.
  peers::AddonStandIn server;
  std::unique_ptr<peers::DemoCatalog> catalog;
  gchar* dir = nullptr;
  std::string video, clip;
};

TEST_F(DemoAddon, CatalogsFiltersAndSearch) {
  auto service = serviceOf({server.manifestUrl()});
  auto films = libraryOf({catalogEntry(server.manifestUrl(), "movie", "demo-movies")});
  auto all = blockOn(service.getItems(films, {}, 0));
  EXPECT_EQ(all.items.size(), 8u);
  EXPECT_EQ(all.hasMore, false);
  auto drama = blockOn(service.getItems(films, {{"genre", "Drama"}}, 0));
  ASSERT_EQ(drama.items.size(), 3u);
  for (const auto& m : drama.items) EXPECT_EQ(m.genres, std::vector<std::string>{"Drama"});
  // A lower-case query with an accent has to find a capitalised name, so the accent must survive
  // the request and the match must ignore case.
  auto found = blockOn(service.getItems(films, {{"search", "caf\u00e9"}}, 0));
  ASSERT_EQ(found.items.size(), 1u);
  EXPECT_EQ(found.items[0].name, "Caf\u00e9 M\u00fcller Nights");
  EXPECT_TRUE(blockOn(service.getItems(films, {}, 1)).items.empty());

  auto filters = blockOn(service.getFilters(films));
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters[0].type, ConnectionFilterType::options);
  EXPECT_EQ(filters[0].values, (std::vector<Json>{"Comedy", "Drama", "Sci-Fi"}));

  // Posters are real PNGs.
  auto poster = blockOn(HttpClient::shared().get(*all.items[0].poster));
  EXPECT_EQ(poster.status, 200);
  EXPECT_EQ(poster.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST_F(DemoAddon, SeriesEpisodesAndPlayableStreams) {
  auto service = serviceOf({server.manifestUrl()});
  auto show = blockOn(service.getItemById(Meta("kds1", "series")));
  ASSERT_TRUE(show && show->videos);
  ASSERT_EQ(show->videos->size(), 7u);  // one special, then two seasons of three
  EXPECT_EQ(show->videos->front().season, 0);
  // Index 0 is the special and 1 to 3 are season 1, so index 4 opens season 2.
  EXPECT_EQ((*show->videos)[4].id, "kds1:2:1");
  EXPECT_EQ((*show->videos)[4].season, 2);

  std::vector<StreamList> choices;
  blockOn(service.getStreams(
      Meta("kds1:2:1", "series", {.name = show->name}),
      [&](const std::vector<StreamList>* list, std::exception_ptr error) {
        // A fatal check inside a lambda leaves only the lambda; choices then stays empty and the
        // size check below ends the test.
        ASSERT_FALSE(error);
        choices = *list;
      },
      "2"));
  // The video, the torrent and the URL-with-hash (a torrent), and the web page to open in the
  // browser; YouTube is not playable.
  ASSERT_EQ(choices.size(), 4u);
  EXPECT_EQ(choices[3].externalUrl, "https://example.org/watch");
  auto* media = dynamic_cast<MediaURLSource*>(choices[0].source.get());
  ASSERT_NE(media, nullptr);
  // The title joins the show name passed in Meta with the season argument 2.
  EXPECT_EQ(media->title, "Demo Show S2");
  EXPECT_NE(dynamic_cast<TorrentSource*>(choices[1].source.get()), nullptr);
  EXPECT_NE(dynamic_cast<TorrentSource*>(choices[2].source.get()), nullptr);

  // Both ends of a byte range count, so 100-199 is 100 bytes. Byte i of the clip is i * 7 modulo
  // 256, which makes byte 100 the value 188, so a range shifted by a few bytes would not match.
  auto part = blockOn(HttpClient::shared().get(media->url, {{"Range", "bytes=100-199"}}));
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, clip.substr(100, 100));
}

TEST(DemoMedia, PostersArePngsOfTheAskedSize) {
  std::string png = peers::renderPoster("A Title", 120, 180, 0x336699);
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  ASSERT_TRUE(gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr));
  ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  // The loader owns the pixbuf, so the pixbuf is read before the loader is released and gets no
  // unref of its own.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 120);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 180);
  g_object_unref(loader);
}
