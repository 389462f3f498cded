// Every text the user can read on a screen meets WCAG AA against what is drawn behind it, as the
// style sheet resolves both: 4.5:1 for body text, 3:1 for large text.
#include <cmath>
#include <cstdio>

#include "app/pages/auth_page.h"
#include "app/pages/home_page.h"
#include "platform/widgets/animated_gradient.h"
#include "platform/widgets/message_bar.h"
#include "app/pages/show_more_page.h"
#include "tests/app_ui/screens_fixture.h"

namespace korvel::appui {
namespace {

struct Rgb {
  double r, g, b;
};

double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
double luminance(Rgb c) { return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b); }
double contrast(Rgb a, Rgb b) {
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
Rgb over(Gdk::RGBA top, Rgb under) {
  double a = top.get_alpha();
  return {top.get_red() * a + under.r * (1 - a), top.get_green() * a + under.g * (1 - a),
          top.get_blue() * a + under.b * (1 - a)};
}

Gdk::RGBA backgroundOf(Gtk::Widget& w) {
  GdkRGBA* c = nullptr;
  auto ctx = w.get_style_context();
  gtk_style_context_get(ctx->gobj(), GtkStateFlags(ctx->get_state()), "background-color", &c, nullptr);
  Gdk::RGBA out;
  if (c) {
    out = Gdk::RGBA(c);
    gdk_rgba_free(c);
  }
  return out;
}

// The colours that can lie behind `w`: its own and its ancestors' backgrounds laid over the
// window's, or over every colour an animated gradient beneath it passes through.
std::vector<Rgb> backdropsOf(Gtk::Widget& w) {
  std::vector<Gdk::RGBA> layers;
  std::vector<Rgb> bases;
  Gtk::Widget* child = nullptr;
  for (Gtk::Widget* at = &w; at; child = at, at = at->get_parent()) {
    auto bg = backgroundOf(*at);
    if (bg.get_alpha() >= 0.999) {
      bases.push_back({bg.get_red(), bg.get_green(), bg.get_blue()});
      break;
    }
    if (bg.get_alpha() > 0) layers.push_back(bg);
    if (auto* overlay = dynamic_cast<Gtk::Overlay*>(at)) {
      auto* gradient = dynamic_cast<AnimatedGradient*>(overlay->get_child());
      if (gradient && child != gradient) {
        for (double phase = 0; phase <= 1.0001; phase += 0.125) {
          auto pair = gradient->colorsAt(phase);
          for (double t : {0.0, 0.5, 1.0})
            bases.push_back({pair.start.r + (pair.end.r - pair.start.r) * t, pair.start.g + (pair.end.g - pair.start.g) * t,
                             pair.start.b + (pair.end.b - pair.start.b) * t});
        }
        break;
      }
    }
  }
  if (bases.empty()) bases.push_back({1, 1, 1});  // nothing opaque: GTK's default white
  std::vector<Rgb> out;
  for (Rgb base : bases) {
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) base = over(*it, base);
    out.push_back(base);
  }
  return out;
}

bool isLargeText(Gtk::Widget& w) {
  auto font = w.get_style_context()->get_font(w.get_style_context()->get_state());
  double px = font.get_size() / double(PANGO_SCALE) * (font.get_size_is_absolute() ? 1 : 96.0 / 72.0);
  bool bold = font.get_weight() >= Pango::WEIGHT_BOLD;
  return px >= 24 || (bold && px >= 18.66);
}

struct Finding {
  std::string where;
  double ratio;
  double needed;
  std::string colours;
};

std::string hex(Rgb c) {
  char out[8];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                int(std::lround(c.b * 255)));
  return out;
}

// Every shown label with text under `root`, the worst ratio against what lies behind it.
std::vector<Finding> lowContrastTexts(Gtk::Widget& root) {
  std::vector<Finding> out;
  test::forEachWidget(root, [&](Gtk::Widget& w) {
    auto* label = dynamic_cast<Gtk::Label*>(&w);
    if (!label || !test::isShown(*label) || label->get_text().empty()) return;
    Gdk::RGBA fg = label->get_style_context()->get_color(label->get_style_context()->get_state());
    double needed = isLargeText(*label) ? 3.0 : 4.5;
    double worst = 100;
    std::string colours;
    for (Rgb bg : backdropsOf(*label)) {
      double ratio = contrast(over(fg, bg), bg);
      if (ratio < worst) colours = hex(over(fg, bg)) + " on " + hex(bg);
      worst = std::min(worst, ratio);
    }
    if (worst < needed) {
      std::string path = label->get_text();
      for (Gtk::Widget* at = label->get_parent(); at; at = at->get_parent())
        if (!std::string(at->get_name()).empty() && at->get_name() != G_OBJECT_TYPE_NAME(at->gobj())) {
          path = std::string(at->get_name()) + ": " + path;
          break;
        }
      out.push_back({path, worst, needed, colours});
    }
  });
  return out;
}

struct Contrast : ScreensUi {
  json user = server->createUser("ann@example.com", "secret-pass-1", "Ann");

  void expectReadable(const std::string& screen) {
    SCOPED_TRACE(screen);
    test::settle();
    for (const auto& f : lowContrastTexts(window()))
      ADD_FAILURE() << f.where << " has " << f.ratio << ":1 (" << f.colours << "), needs " << f.needed << ":1";
  }
  void showEveryMessageKind(const std::string& screen) {
    auto* host = MessageBarHost::of(*router().currentNavigator().top());
    ASSERT_NE(host, nullptr);
    for (auto kind : {MessageKind::Normal, MessageKind::Error, MessageKind::Success}) {
      host->showMessage(Message("Something happened", 4000, kind, "Retry", [] {}));
      test::pumpFor(200);
      expectReadable(screen + " with a message of kind " + std::to_string(int(kind)));
    }
    host->hideMessage();
  }
};

TEST_F(Contrast, AuthPagesWithTheirErrorsAndMessages) {
  start();
  ASSERT_TRUE(waitForPage("SignInPage"));
  expectReadable("sign-in");
  ASSERT_TRUE(test::click(*test::findButton(window(), "Sign In")));  // empty fields: every error shows
  expectReadable("sign-in with field errors");
  showEveryMessageKind("sign-in");
  ASSERT_TRUE(router().go("/signup"));
  ASSERT_TRUE(waitForPage("SignUpPage"));
  expectReadable("sign-up");
  ASSERT_TRUE(test::click(*test::findButton(window(), "Sign Up")));
  expectReadable("sign-up with field errors");
}

TEST_F(Contrast, TheShellAndEveryTabAtBothWidths) {
  start({}, &user);
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  for (int width : {1280, 700}) {
    ASSERT_TRUE(resizeTo(width));
    for (const char* tab : {"/", "/search", "/downloads", "/settings"}) {
      ASSERT_TRUE(router().go(tab));
      test::pumpFor(100);
      expectReadable(std::string(tab) + " at " + std::to_string(width));
    }
    showEveryMessageKind("shell at " + std::to_string(width));
  }
}

TEST_F(Contrast, BrowsingScreensTheItemAndItsStreams) {
  addLibrary("Films", 0);
  ASSERT_TRUE(openHome());
  for (int width : {1280, 700}) {
    ASSERT_TRUE(resizeTo(width));
    expectReadable("home with rows at " + std::to_string(width));
  }
  ASSERT_TRUE(test::click(*test::findAllByName(window(), "Show more", true).at(0)));
  ASSERT_TRUE(waitForPage("ShowMorePage"));
  ASSERT_TRUE(test::pumpUntil([&] { return test::findByName(*shownAs<ShowMorePage>(), "StremioCard", true); }));
  expectReadable("show more");
  auto* item = openItem();
  ASSERT_TRUE(item);
  for (int width : {1280, 700}) {
    ASSERT_TRUE(resizeTo(width));
    expectReadable("item page at " + std::to_string(width));
  }
  ASSERT_TRUE(openStreams(*item));
  expectReadable("streams sheet");
}

TEST_F(Contrast, TheEmbeddedGettingStartedWizard) {
  start({}, &user);
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  ASSERT_TRUE(test::pumpUntil([&] { return test::findByName(window(), "GettingStartedScreen", true) != nullptr; }));
  for (int width : {1280, 700}) {
    ASSERT_TRUE(resizeTo(width));
    expectReadable("getting started at " + std::to_string(width));
  }
}

TEST_F(Contrast, PlaybackSettings) {
  start({}, &user);
  ASSERT_TRUE(router().go("/settings"));
  ASSERT_TRUE(waitForPage("MoreContainer"));
  ASSERT_TRUE(test::click(*test::findButton(window(), "Playback Settings")));
  ASSERT_TRUE(waitForPage("PlaybackSettingsScreen"));
  expectReadable("playback settings");
}

}  // namespace
}  // namespace korvel::appui
