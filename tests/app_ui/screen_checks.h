#pragma once
// Checks every screen gets: Tab reaches each control in reading order, and every text the user can
// read meets WCAG AA against what is drawn behind it, as the style sheet resolves both (4.5:1 for
// body text, 3:1 for large text).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/widgets/animated_gradient.h"
#include "platform/widgets/message_bar.h"
#include "tests/app_ui/screens_fixture.h"

namespace korvel::appui {
namespace screen_checks {

struct Rgb {
  double r, g, b;
};

inline double channel(double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }
inline double luminance(Rgb c) { return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b); }
inline double contrast(Rgb a, Rgb b) {
  double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
inline Rgb over(Gdk::RGBA top, Rgb under) {
  double a = top.get_alpha();
  return {top.get_red() * a + under.r * (1 - a), top.get_green() * a + under.g * (1 - a),
          top.get_blue() * a + under.b * (1 - a)};
}

inline Gdk::RGBA backgroundOf(Gtk::Widget& w) {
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
inline std::vector<Rgb> backdropsOf(Gtk::Widget& w) {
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

inline bool isLargeText(Gtk::Widget& w) {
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

inline std::string hex(Rgb c) {
  char out[8];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", int(std::lround(c.r * 255)), int(std::lround(c.g * 255)),
                int(std::lround(c.b * 255)));
  return out;
}

// Every shown label with text under `root`, the worst ratio against what lies behind it.
inline std::vector<Finding> lowContrastTexts(Gtk::Widget& root) {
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


// Draws `entry` on its own and returns the pixels.
inline std::vector<unsigned char> pixelsOf(Gtk::Entry& entry) {
  int w = entry.get_allocated_width(), h = entry.get_allocated_height();
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
  auto cr = Cairo::Context::create(surface);
  gtk_widget_draw(GTK_WIDGET(entry.gobj()), cr->cobj());
  surface->flush();
  const unsigned char* data = surface->get_data();
  return std::vector<unsigned char>(data, data + size_t(surface->get_stride()) * h);
}

}  // namespace screen_checks

struct ScreenChecks : ScreensUi {
  void SetUp() override {
    ScreensUi::SetUp();
    // A blinking cursor would make two drawings of the same entry differ.
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", FALSE, nullptr);
  }



  // Where `w` sits in the page as laid out, not as scrolled: Tab scrolls views while it walks, so
  // positions read afterwards would be off by however far each view has moved.
  Gdk::Rectangle boundsOf(Gtk::Widget& w) {
    Gtk::ScrolledWindow* view = nullptr;
    for (Gtk::Widget* at = w.get_parent(); at && !view; at = at->get_parent())
      view = dynamic_cast<Gtk::ScrolledWindow*>(at);
    int x = 0, y = 0;
    if (!view) {
      w.translate_coordinates(window(), 0, 0, x, y);
    } else {
      w.translate_coordinates(*view, 0, 0, x, y);
      auto outer = boundsOf(*view);
      x += outer.get_x() + int(view->get_hadjustment()->get_value());
      y += outer.get_y() + int(view->get_vadjustment()->get_value());
    }
    return Gdk::Rectangle(x, y, w.get_allocated_width(), w.get_allocated_height());
  }

  // Every control a mouse user could operate on `root`.
  std::vector<Gtk::Widget*> controls(Gtk::Widget& root) {
    std::vector<Gtk::Widget*> out;
    test::forEachWidget(root, [&](Gtk::Widget& w) {
      bool control = dynamic_cast<Gtk::Button*>(&w) || dynamic_cast<Gtk::Entry*>(&w) ||
                     dynamic_cast<Gtk::Switch*>(&w) || dynamic_cast<Gtk::Scale*>(&w);
      if (control && test::isShown(w) && w.is_sensitive() && w.get_allocated_width() > 1) out.push_back(&w);
    });
    return out;
  }

  // The widgets the focus visits, pressing Tab from where it is until it comes back.
  std::vector<Gtk::Widget*> tabCycle(size_t limit = 60) {
    std::vector<Gtk::Widget*> seen;
    Gtk::Widget* start = window().get_focus();
    for (size_t i = 0; i < limit; ++i) {
      EXPECT_TRUE(test::pressKey(window(), GDK_KEY_Tab));
      Gtk::Widget* now = window().get_focus();
      if (!now) continue;
      if (std::find(seen.begin(), seen.end(), now) != seen.end()) break;
      seen.push_back(now);
      if (now == start) break;
    }
    return seen;
  }

  static std::string nameOf(Gtk::Widget* w) {
    std::string name = w->get_name();
    if (w->get_parent()) name = std::string(w->get_parent()->get_name()) + "/" + name;
    if (auto* b = dynamic_cast<Gtk::Button*>(w); b && !b->get_label().empty()) name += " '" + b->get_label() + "'";
    return name;
  }

  // Reading order: rows top to bottom, left to right within a row.
  void expectReadingOrder(std::vector<Gtk::Widget*> cycle) {
    ASSERT_FALSE(cycle.empty());
    auto before = [&](Gtk::Widget* a, Gtk::Widget* b) {
      auto ra = boundsOf(*a), rb = boundsOf(*b);
      bool sameRow = std::abs((ra.get_y() + ra.get_height() / 2) - (rb.get_y() + rb.get_height() / 2)) <
                     std::max(ra.get_height(), rb.get_height()) / 2;
      if (sameRow) return ra.get_x() < rb.get_x();
      return ra.get_y() < rb.get_y();
    };
    // The cycle may start anywhere: begin at the first control in reading order.
    auto first = std::min_element(cycle.begin(), cycle.end(), before);
    std::rotate(cycle.begin(), first, cycle.end());
    std::string walked;
    for (auto* w : cycle) walked += nameOf(w) + ", ";
    SCOPED_TRACE("walked " + walked);
    for (size_t i = 1; i < cycle.size(); ++i)
      EXPECT_TRUE(before(cycle[i - 1], cycle[i])) << nameOf(cycle[i - 1]) << " is followed by " << nameOf(cycle[i]);
  }

  void expectTabReachesEveryControl(Gtk::Widget& page) {
    auto cycle = tabCycle();
    for (auto* control : controls(page))
      EXPECT_NE(std::find(cycle.begin(), cycle.end(), control), cycle.end())
          << nameOf(control) << " cannot be reached with Tab";
    expectReadingOrder(cycle);
  }



  void expectReadable(const std::string& screen) {
    SCOPED_TRACE(screen);
    test::settle();
    for (const auto& f : screen_checks::lowContrastTexts(window()))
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

}  // namespace korvel::appui
