// The network-image widget in a real window against a picture server on 127.0.0.1.
#include <gtest/gtest.h>

#include "peers/addon/addon_stand_in.h"
#include "peers/demo_addon/demo_media.h"
#include "platform/widgets/network_image.h"
#include "tests/support/test_app_host.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

using test::pumpUntil;

// A non-zero `latencyMs` holds the answer back, which gives a test time to act while the load is
// still under way.
peers::Reply picture(unsigned rgb, unsigned latencyMs = 0) {
  peers::Reply r;
  r.body = peers::solidPicture(200, 300, rgb);
  r.contentType = "image/png";
  r.latencyMs = latencyMs;
  return r;
}

// The colour `w` draws at its middle, drawn off-screen (other windows may cover the display).
guint32 colourAt(Gtk::Widget& w) {
  int width = w.get_allocated_width(), height = w.get_allocated_height();
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, width, height);
  auto cr = Cairo::Context::create(surface);
  gtk_widget_draw(w.gobj(), cr->cobj());
  // Cairo may still hold pending drawing, so the surface is flushed before its bytes are read
  // directly.
  surface->flush();
  // The stride counts bytes, so the row offset is added to the byte pointer before the cast to
  // 32-bit pixels. At 100 by 150 this reads row 75, column 50. The mask drops the top byte, which
  // FORMAT_RGB24 leaves unused.
  auto* row = surface->get_data() + (height / 2) * surface->get_stride();
  return reinterpret_cast<const guint32*>(row)[width / 2] & 0xffffff;
}

// Members are destroyed in reverse order, so `image` goes before the `loader` it was built on, and
// the loader before the server and the cache folder.
struct NetworkImageTest : ::testing::Test {
  test::TestWindow window{400, 400};
  testing::TempDir dir;
  peers::AddonStandIn server;
  std::unique_ptr<ImageLoader> loader;
  Gtk::Box box{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<NetworkImage> image;

  void SetUp() override {
    ImageLoaderOptions o;
    // A fresh folder for each test keeps pictures cached by one test from hiding requests that
    // another one counts.
    o.cacheDir = dir.file("images");
    loader = std::make_unique<ImageLoader>(o);
    image = std::make_unique<NetworkImage>(*loader);
    image->set_size_request(100, 150);
    box.pack_start(*image, false, false);
    image->show();
    window.showContent(box);
  }
  std::string url(const std::string& path) const { return server.baseUrl() + path; }
};

TEST_F(NetworkImageTest, DrawsThePictureAndLeavesAFailedOneEmpty) {
  server.reply("/red.png", picture(0xd02020));
  image->setUrl(url("/red.png"));
  ASSERT_TRUE(pumpUntil([&] { return image->hasPicture(); }));
  EXPECT_EQ(colourAt(*image), 0xd02020u);
  EXPECT_EQ(server.requests().back().path, "/red.png");

  // Empty until the signal fires, so a failed load (false) can be told from one still running. It
  // is connected after the red picture has loaded and so records the second load.
  std::optional<bool> settled;
  image->signalSettled().connect([&](bool ok) { settled = ok; });
  image->setUrl(url("/broken.png"));  // the stand-in answers 404
  EXPECT_FALSE(image->hasPicture());  // the old poster is never shown for the new address
  ASSERT_TRUE(pumpUntil([&] { return settled.has_value(); }));
  EXPECT_FALSE(*settled);
  EXPECT_FALSE(image->hasPicture());
}

TEST_F(NetworkImageTest, LeavingTheScreenCancelsTheLoadAndComingBackLoadsAgain) {
  server.reply("/slow.png", picture(0x2040e0, 800));
  image->setUrl(url("/slow.png"));
  // Hiding waits until the server has the request; the 800 ms delay then leaves time to cancel
  // before the answer.
  ASSERT_TRUE(pumpUntil([&] { return server.count("/slow.png") == 1; }));
  image->hide();
  ASSERT_TRUE(pumpUntil([&] { return loader->inFlight() == 0; }));
  EXPECT_FALSE(image->hasPicture());
  EXPECT_FALSE(image->loading());

  image->show();
  ASSERT_TRUE(pumpUntil([&] { return image->hasPicture(); }, 5000));
  // The second request shows that the cancelled load left nothing behind that could stand in for
  // the picture.
  EXPECT_EQ(server.count("/slow.png"), 2u);
}

TEST_F(NetworkImageTest, ANewAddressWhileLoadingShowsOnlyTheNewPicture) {
  // The old answer takes 600 ms and the new one has no delay, so a late old picture would arrive
  // after the new one and overwrite it.
  server.reply("/old.png", picture(0x20a020, 600));
  server.reply("/new.png", picture(0xe0e020));
  image->setUrl(url("/old.png"));
  ASSERT_TRUE(pumpUntil([&] { return server.count("/old.png") == 1; }));
  image->setUrl(url("/new.png"));
  ASSERT_TRUE(pumpUntil([&] { return image->hasPicture(); }));
  test::pumpFor(800);  // the old answer would have arrived by now
  EXPECT_EQ(colourAt(*image), 0xe0e020u);
}

}  // namespace
}  // namespace korvel
