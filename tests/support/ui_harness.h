#pragma once
// In-process UI testing: a real window on the (virtual) display, the main loop pumped until a
// condition holds, widgets found by name, real pointer and key events, the text a user would
// read, and screenshots. Run the test programs under `xvfb-run -a` when there is no display.
#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

namespace korvel::test {

// Brings GTK up once. Animations are switched off so tests see end states at once.
void ensureGtk();

namespace detail {
struct GtkUp {
  GtkUp() { ensureGtk(); }
};
}  // namespace detail

// A top-level window of a fixed size for one test (GTK is brought up first).
class TestWindow : private detail::GtkUp, public Gtk::Window {
 public:
  explicit TestWindow(int width = 1280, int height = 720);
  // Shows `content` as the window's only child (not owned) and waits until it is drawn.
  void showContent(Gtk::Widget& content);
  // Waits until the window is mapped, sized and drawn once.
  bool waitDrawn(unsigned timeoutMs = 3000);
};

// Iterates the main loop until `cond` holds or the time is up; returns whether it held.
bool pumpUntil(const std::function<bool()>& cond, unsigned timeoutMs = 10000);
// Iterates the main loop for `ms` milliseconds.
void pumpFor(unsigned ms);
// Handles whatever is pending (events in flight from the display included).
void settle();

// Depth-first over every widget below `root` (inside stacks, overlays and internal children).
void forEachWidget(Gtk::Widget& root, const std::function<void(Gtk::Widget&)>& fn);
// The first widget named `name`; with `shownOnly`, only among widgets the user can see.
Gtk::Widget* findByName(Gtk::Widget& root, const std::string& name, bool shownOnly = false);
std::vector<Gtk::Widget*> findAllByName(Gtk::Widget& root, const std::string& name, bool shownOnly = false);
template <typename W>
W* findAs(Gtk::Widget& root, const std::string& name, bool shownOnly = false) {
  for (auto* w : findAllByName(root, name, shownOnly))
    if (auto* typed = dynamic_cast<W*>(w)) return typed;
  return nullptr;
}
// A shown button whose label reads `label`.
Gtk::Button* findButton(Gtk::Widget& root, const std::string& label);

// Visible and mapped (so every ancestor is too).
bool isShown(Gtk::Widget& widget);
// Whether the user could act on it: shown and sensitive.
bool isUsable(Gtk::Widget& widget);

// A left click at the widget's centre (or at x, y inside it): enter, press and release events
// sent to the window a pointer there would hit, so grabs, modality and stacking apply as for a
// user. Returns false, sending nothing, when the widget is not shown or not sensitive.
bool click(Gtk::Widget& widget);
bool clickAt(Gtk::Widget& widget, int x, int y);
// Focuses `widget` and types `text` after what it holds, one key event per character.
bool typeText(Gtk::Widget& widget, const std::string& text);
// One key press and release, delivered to the window of `widget` (the focused widget gets it).
bool pressKey(Gtk::Widget& widget, guint keyval, GdkModifierType modifiers = GdkModifierType(0));
// A press of another mouse button (8 is "back") at the widget's centre.
bool pressMouseButton(Gtk::Widget& widget, guint button);

// The texts of every shown label below `root`, in widget order.
std::vector<std::string> shownTexts(Gtk::Widget& root);
// Whether some shown label below `root` reads exactly `text`.
bool showsText(Gtk::Widget& root, const std::string& text);

// Saves what the window shows to a PNG file; returns false when nothing could be read.
bool saveScreenshot(Gtk::Window& window, const std::string& path);
// A path under the build directory's "test-artifacts" folder (created).
std::string artifactPath(const std::string& fileName);

}  // namespace korvel::test
