#pragma once
// The frame the sign-in and sign-up pages share: the moving gradient behind a centred,
// scrollable column that is at most 400 wide when the window is wider than 800 and otherwise as
// wide as the window (at least 100).
#include <gtkmm.h>

#include "platform/router/page.h"
#include "platform/widgets/animated_gradient.h"
#include "app/pages/window_width.h"

namespace korvel {

class Router;

class AuthPage : public Page {
 public:
  explicit AuthPage(const std::string& name);

  Gtk::Box& column() { return _column; }
  void addToColumn(Gtk::Widget& widget);
  AnimatedGradient& background() { return _background; }

  // The column's width for a window `windowWidth` wide.
  static int columnWidthFor(int windowWidth);

 protected:
  // Called after the window's width changed, with the new width.
  virtual void onWindowWidth(int width) { (void)width; }
  // Set above the column (the sign-up page's top bar).
  void setTopBar(Gtk::Widget& bar);

 private:
  Gtk::Overlay _overlay;
  AnimatedGradient _background;
  Gtk::Box _front{Gtk::ORIENTATION_VERTICAL};
  Gtk::ScrolledWindow _scroller;
  Gtk::Box _centre{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _column{Gtk::ORIENTATION_VERTICAL, 16};
  WindowWidthWatch _width;
};

}  // namespace korvel
