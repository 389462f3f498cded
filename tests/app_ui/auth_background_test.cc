// The moving gradient behind sign-in and sign-up.
#include "app/pages/sign_in_page.h"
#include "platform/widgets/animated_gradient.h"
#include "tests/app_ui/app_ui_fixture.h"

namespace korvel::appui {
namespace {

TEST(AnimatedGradientPhase, GoesThereInOnePeriodAndBackInTheNext) {
  struct Case {
    gint64 ms;
    double phase;
  } cases[] = {{0, 0}, {2500, 0.25}, {5000, 0.5}, {10000, 1}, {15000, 0.5}, {20000, 0}, {25000, 0.5}, {-5, 0}};
  for (auto c : cases) EXPECT_DOUBLE_EQ(AnimatedGradient::phaseAt(c.ms, 10000), c.phase) << c.ms;
}

// The colour of one pixel of what the widget draws now (drawn off-screen, so other windows on
// a shared display cannot cover it).
std::array<int, 3> pixelAt(Gtk::Widget& widget, int x, int y) {
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_RGB24, widget.get_allocated_width(),
                                             widget.get_allocated_height());
  auto cr = Cairo::Context::create(surface);
  gtk_widget_draw(widget.gobj(), cr->cobj());
  surface->flush();
  const unsigned char* row = surface->get_data() + y * surface->get_stride();
  const unsigned char* px = row + x * 4;  // B, G, R, unused
  return {px[2], px[1], px[0]};
}

TEST(AnimatedGradientDrawing, CornersDifferAndTheColoursMove) {
  test::TestWindow window(300, 200);
  const GradientColor black{0, 0, 0}, white{1, 1, 1}, red{1, 0, 0};
  AnimatedGradient gradient(GradientPair{black, white}, GradientPair{red, black}, 400);
  window.showContent(gradient);
  // However long showing took on a busy machine: the corners hold the two colours of the phase
  // reached (near black and near white at first, red and black half a cycle later).
  GradientPair now = gradient.colorsAt(gradient.phase());
  auto topLeft = pixelAt(gradient, 0, 0);
  auto bottomRight = pixelAt(gradient, 299, 199);
  auto level = [](double c) { return int(c * 255 + 0.5); };
  EXPECT_NEAR(topLeft[0], level(now.start.r), 8);
  EXPECT_NEAR(topLeft[2], level(now.start.b), 8);
  EXPECT_NEAR(bottomRight[0], level(now.end.r), 8);
  EXPECT_NEAR(bottomRight[2], level(now.end.b), 8);
  int apart = 0;
  for (int c = 0; c < 3; ++c) apart += std::abs(topLeft[c] - bottomRight[c]);
  EXPECT_GT(apart, 150) << "the corners differ";
  // Judged by what is drawn, not by the clock: the drawn colours follow the phase in steps.
  std::array<int, 3> later{};
  EXPECT_TRUE(test::pumpUntil([&] {
    later = pixelAt(gradient, 0, 0);
    return later[0] > 150;
  }, 20000)) << "the top-left corner has moved towards red";
  EXPECT_LT(later[2], 100);
  EXPECT_TRUE(test::pumpUntil([&] { return pixelAt(gradient, 0, 0)[0] < 60; }, 20000)) << "and it comes back";
}

TEST(AnimatedGradientDrawing, RedrawsOnlyWhenTheColoursVisiblyChange) {
  test::TestWindow window(300, 200);
  // 51 steps of one channel in 10 seconds: about five visible changes a second.
  AnimatedGradient gradient(GradientPair{{0, 0, 0}, {0, 0, 0}}, GradientPair{{0.2, 0, 0}, {0, 0, 0}});
  window.showContent(gradient);
  int draws = 0;
  auto conn = gradient.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        ++draws;
        return false;
      },
      false);
  test::pumpFor(1000);
  conn.disconnect();
  EXPECT_GE(draws, 2) << "it moves";
  EXPECT_LE(draws, 15) << "but not a frame at a time";
}

struct AuthBackground : AppUi {};

TEST_F(AuthBackground, TheSignInPageAnimatesItsBackground) {
  start();
  ASSERT_TRUE(waitForPage("SignInPage"));
  auto* page = shownAs<SignInPage>();
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(test::isShown(page->background()));
  EXPECT_TRUE(test::pumpUntil([&] { return page->background().phase() > 0.01; }, 2000));
}

}  // namespace
}  // namespace korvel::appui
