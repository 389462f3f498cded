/*
 * Drives GTK widgets from inside the test process: events are built by hand and given straight to
 * GTK's dispatcher, so handlers run before the sending call returns. The pointer functions and
 * typeText let a frame run first, so that sizes and positions are current, then check that the
 * target can take the input. Input functions end by settling the main loop, which lets work queued
 * by handlers finish before the test looks at the result. Lookups by name, label or text share one
 * walk of the widget tree. GTK must be up before any of this; TestWindow sees to that through its
 * first base class.
 */
#include "tests/support/ui_harness.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <glib/gstdio.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/core/async.h"

namespace korvel::test {
namespace {

// A critical is a broken precondition inside GTK or GLib (a widget removed from a container that
// does not hold it, a dead object used): it fails whatever test is running.
void failOnCritical(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  // The message still reaches the usual log output; the failure recorded next is non-fatal, so the
  // test body runs on.
  g_log_default_handler(domain, level, message, nullptr);
  ADD_FAILURE() << (domain ? domain : "") << "-CRITICAL: " << message;
}

// Visits a widget before its children, so children that `fn` adds to it are visited too. The
// forall call also reaches internal children, which a plain foreach would skip. Children are
// collected first and visited after GTK's own iteration has ended. The list holds no references,
// so `fn` must not destroy widgets still waiting in it.
void walk(GtkWidget* w, const std::function<void(Gtk::Widget&)>& fn) {
  fn(*Glib::wrap(w));
  if (GTK_IS_CONTAINER(w)) {
    std::vector<GtkWidget*> children;
    gtk_container_forall(
        GTK_CONTAINER(w), [](GtkWidget* c, gpointer data) { static_cast<std::vector<GtkWidget*>*>(data)->push_back(c); },
        &children);
    for (auto* c : children) walk(c, fn);
  }
}

GdkDevice* pointerDevice() {
  return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
}
GdkDevice* keyboardDevice() {
  return gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
}

// The widget's centre (or a point in it) in its toplevel's coordinates.
bool toplevelPoint(Gtk::Widget& widget, int x, int y, Gtk::Window*& window, int& wx, int& wy) {
  // For a widget outside any window, get_toplevel() gives its topmost ancestor, which the cast
  // turns into null. A window that is not yet realized has no GdkWindow and is refused as well.
  window = dynamic_cast<Gtk::Window*>(widget.get_toplevel());
  if (!window || !window->get_window()) return false;
  return widget.translate_coordinates(*window, x, y, wx, wy);
}

void sendKey(Gtk::Window& window, guint keyval, GdkModifierType mods, GdkEventType type) {
  GdkEvent* ev = gdk_event_new(type);
  // Freeing the event drops a reference to its window, so the event needs one of its own.
  ev->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
  ev->key.send_event = TRUE;
  ev->key.time = GDK_CURRENT_TIME;
  ev->key.state = mods;
  ev->key.keyval = keyval;
  gunichar ch = gdk_keyval_to_unicode(keyval);
  char buf[8] = {0};
  // Keys without a character, such as the arrows, keep an empty string and length 0; "é" gives two
  // bytes.
  int len = ch ? g_unichar_to_utf8(ch, buf) : 0;
  ev->key.string = g_strndup(buf, len);
  ev->key.length = len;
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  // Key bindings can depend on the hardware code, so it is taken from the first keymap entry. If
  // the layout has no such key, code and group stay zero and only the keyval identifies it.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &n) &&
      n > 0) {
    ev->key.hardware_keycode = keys[0].keycode;
    ev->key.group = keys[0].group;
  }
  g_free(keys);
  gdk_event_set_device(ev, keyboardDevice());
  gtk_main_do_event(ev);
  gdk_event_free(ev);
}

// Makes the window the active one, as a window manager would when it is focused.
void focusIn(Gtk::Window& window) {
  GdkEvent* ev = gdk_event_new(GDK_FOCUS_CHANGE);
  ev->focus_change.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
  ev->focus_change.send_event = TRUE;
  ev->focus_change.in = TRUE;
  gdk_event_set_device(ev, keyboardDevice());
  gtk_main_do_event(ev);
  gdk_event_free(ev);
}

// Lets the window's frame clock run one frame, so pending sizes and positions are applied.
void waitForLayout(Gtk::Widget& widget) {
  auto* top = widget.get_toplevel();
  // There is no frame clock before the widget is realized, and then there is no frame to wait for.
  GdkFrameClock* clock = top ? gtk_widget_get_frame_clock(GTK_WIDGET(top->gobj())) : nullptr;
  if (!clock) return;
  bool painted = false;
  gulong id = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* flag) { *flag = true; }), &painted);
  // An idle window would not start a frame by itself. After-paint comes behind the layout phase,
  // so sizes are settled when the flag turns true. The wait ends after a second if no frame comes.
  gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
  korvel::pumpUntil([&] { return painted; }, 1000);
  // The handler points at a local variable and must be gone before this function returns.
  g_signal_handler_disconnect(clock, id);
}

}  // namespace

void ensureGtk() {
  static bool up = false;
  // The flag is set only at the end, so a call that threw for lack of a display is tried again in
  // full next time.
  if (up) return;
  // Installed before GTK starts, so criticals during start-up count too. The fatal and recursion
  // flags are included because GLib would otherwise not pass messages so marked to this handler.
  for (const char* domain : {"Gtk", "Gdk", "GLib-GObject", "GLib", "GLib-GIO"})
    g_log_set_handler(domain, GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                      failOnCritical, nullptr);
  if (!gtk_init_check(nullptr, nullptr))
    throw std::runtime_error("no display: run the UI tests under xvfb-run -a");
  // No Gtk::Main object is made here, so the gtkmm wrapper types must be registered by hand before
  // widgets are wrapped.
  Gtk::Main::init_gtkmm_internals();
  auto settings = Gtk::Settings::get_default();
  settings->property_gtk_enable_animations() = false;
  settings->property_gtk_application_prefer_dark_theme() = true;
  up = true;
}

TestWindow::TestWindow(int width, int height) {
  set_default_size(width, height);
  // A window that cannot be resized takes its size from its request, not from the default size;
  // without this line it would shrink to fit its content.
  set_size_request(width, height);
  set_resizable(false);
  set_name("test-window");
}

void TestWindow::showContent(Gtk::Widget& content) {
  if (auto* old = get_child()) remove();
  add(content);
  content.show();
  show();
  waitDrawn();
}

bool TestWindow::waitDrawn(unsigned timeoutMs) {
  show();
  bool drawn = false;
  // Connected after the default handler, so the flag turns true once the children have been
  // painted. Returning false lets drawing go on as usual.
  auto conn = signal_draw().connect(
      [&drawn](const Cairo::RefPtr<Cairo::Context>&) {
        drawn = true;
        return false;
      },
      true);
  // A window that was already drawn would otherwise have no reason to paint again, and the wait
  // would run out.
  queue_draw();
  bool ok = pumpUntil([&] { return get_mapped() && drawn; }, timeoutMs);
  conn.disconnect();
  // Without a window manager nothing else activates the window, and widgets would not get keyboard
  // focus.
  if (ok && !is_active()) focusIn(*this);
  settle();
  return ok;
}

bool pumpUntil(const std::function<bool()>& cond, unsigned timeoutMs) { return korvel::pumpUntil(cond, timeoutMs); }

void pumpFor(unsigned ms) {
  // The clock counts microseconds: 50 ms becomes 50000. The extra 100 ms below lets the condition
  // end the wait, not the timeout.
  gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
  korvel::pumpUntil([&] { return g_get_monotonic_time() >= end; }, ms + 100);
}

void settle() {
  // The round trip makes the server handle the requests sent so far, so the events they cause can
  // be picked up below.
  if (auto display = gdk_display_get_default()) gdk_display_sync(display);
  // Bounded: a playing video keeps the loop busy for as long as it plays.
  gint64 deadline = g_get_monotonic_time() + 2000 * 1000;
  // Three rounds with 2 ms pauses between them catch work that arrives just after the queue ran
  // empty. All rounds share the one deadline of two seconds.
  for (int round = 0; round < 3; ++round) {
    while (g_main_context_pending(nullptr) && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
    if (round < 2) g_usleep(2000);
  }
}

void forEachWidget(Gtk::Widget& root, const std::function<void(Gtk::Widget&)>& fn) { walk(root.gobj(), fn); }

std::vector<Gtk::Widget*> findAllByName(Gtk::Widget& root, const std::string& name, bool shownOnly) {
  std::vector<Gtk::Widget*> out;
  forEachWidget(root, [&](Gtk::Widget& w) {
    if (w.get_name() == name && (!shownOnly || isShown(w))) out.push_back(&w);
  });
  return out;
}

// Parents come before their children in the walk, so the outermost of several nested matches wins.
Gtk::Widget* findByName(Gtk::Widget& root, const std::string& name, bool shownOnly) {
  auto all = findAllByName(root, name, shownOnly);
  return all.empty() ? nullptr : all.front();
}

// Matches the button's own label first, then any shown label inside it, which covers buttons built
// from a box with an icon and text. The first match in widget order is kept; the walk itself goes
// on to the end.
Gtk::Button* findButton(Gtk::Widget& root, const std::string& label) {
  Gtk::Button* found = nullptr;
  forEachWidget(root, [&](Gtk::Widget& w) {
    if (found) return;
    auto* b = dynamic_cast<Gtk::Button*>(&w);
    if (!b || !isShown(*b)) return;
    if (b->get_label() == label) {
      found = b;
      return;
    }
    forEachWidget(*b, [&](Gtk::Widget& inner) {
      auto* l = dynamic_cast<Gtk::Label*>(&inner);
      if (!found && l && isShown(*l) && l->get_text() == label) found = b;
    });
  });
  return found;
}

// A page hidden by a stack can be visible yet unmapped, hence both checks. A widget that is
// covered or scrolled out of view still counts as shown.
bool isShown(Gtk::Widget& widget) { return widget.get_visible() && widget.get_mapped(); }

bool isUsable(Gtk::Widget& widget) { return isShown(widget) && widget.is_sensitive(); }

namespace {

// The deepest visible window under (x, y), given relative to `w`; pass-through windows only let
// their children be hit. GDK keeps children topmost first.
GdkWindow* windowAt(GdkWindow* w, int x, int y, int& lx, int& ly) {
  for (GList* l = gdk_window_peek_children(w); l; l = l->next) {
    auto* c = GDK_WINDOW(l->data);
    if (!gdk_window_is_visible(c)) continue;
    int cx, cy;
    gdk_window_get_position(c, &cx, &cy);
    // Right and bottom edges are exclusive: a child at x 10 with width 20 takes 10 to 29.
    if (x < cx || y < cy || x >= cx + gdk_window_get_width(c) || y >= cy + gdk_window_get_height(c)) continue;
    int ix, iy;
    // The point is passed on relative to the child: (50, 40) with a child at (10, 20) becomes (40,
    // 20).
    GdkWindow* hit = windowAt(c, x - cx, y - cy, ix, iy);
    // When the hit is the pass-through window itself, none of its children took the point, so the
    // search goes on with the siblings beneath it.
    if (hit == c && gdk_window_get_pass_through(c)) continue;
    lx = ix;
    ly = iy;
    return hit;
  }
  lx = x;
  ly = y;
  return w;
}

// The caller fills in button and state for presses and releases, and frees the event.
GdkEvent* pointerEvent(GdkEventType type, GdkWindow* w, double x, double y) {
  GdkEvent* ev = gdk_event_new(type);
  gdk_event_set_device(ev, pointerDevice());
  gdk_event_set_source_device(ev, pointerDevice());
  // Shared by all events: a first click enters at 1500, presses at 2000 and releases at 2500, and
  // the next click presses at 3500.
  static guint32 clock = 1000;
  clock += 500;  // far enough apart that clicks never count as double clicks
  int rx, ry;
  gdk_window_get_root_coords(w, int(x), int(y), &rx, &ry);
  if (type == GDK_ENTER_NOTIFY || type == GDK_LEAVE_NOTIFY) {
    ev->crossing.window = GDK_WINDOW(g_object_ref(w));
    ev->crossing.send_event = TRUE;
    ev->crossing.time = clock;
    ev->crossing.x = x;
    ev->crossing.y = y;
    ev->crossing.x_root = rx;
    ev->crossing.y_root = ry;
    ev->crossing.mode = GDK_CROSSING_NORMAL;
    ev->crossing.detail = GDK_NOTIFY_NONLINEAR;
  } else {
    ev->button.window = GDK_WINDOW(g_object_ref(w));
    ev->button.send_event = TRUE;
    ev->button.time = clock;
    ev->button.x = x;
    ev->button.y = y;
    ev->button.x_root = rx;
    ev->button.y_root = ry;
  }
  return ev;
}

// A press and release of `button` delivered in-process to the window a real pointer at that spot
// would hit (after an enter, as the pointer would produce), so parallel test programs sharing one
// display do not disturb each other.
bool pointerClick(Gtk::Widget& widget, int x, int y, guint button) {
  Gtk::Window* window;
  int wx, wy;
  if (!toplevelPoint(widget, x, y, window, wx, wy)) return false;
  int lx, ly;
  GdkWindow* target = windowAt(window->get_window()->gobj(), wx, wy, lx, ly);
  // Up to the first window that listens for buttons, as GDK propagates.
  while (target && !(gdk_window_get_events(target) & GDK_BUTTON_PRESS_MASK) && gdk_window_get_parent(target) &&
         gdk_window_get_window_type(target) == GDK_WINDOW_CHILD) {
    // Moves the point into the parent's coordinates: (3, 5) in a child at (8, 4) becomes (11, 9).
    int px, py;
    gdk_window_get_position(target, &px, &py);
    lx += px;
    ly += py;
    target = gdk_window_get_parent(target);
  }
  if (!target) return false;
  for (GdkEventType type : {GDK_ENTER_NOTIFY, GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* ev = pointerEvent(type, target, lx, ly);
    if (type != GDK_ENTER_NOTIFY) {
      ev->button.button = button;
      // The state describes the buttons held before the event: none for a press, the button itself
      // for a release. Button 3 shifts the first mask by two. Only buttons 1 to 5 have a mask, so
      // 8 sends 0.
      ev->button.state = type == GDK_BUTTON_RELEASE && button <= 5 ? (GDK_BUTTON1_MASK << (button - 1)) : 0;
    }
    gtk_main_do_event(ev);
    gdk_event_free(ev);
    // Lets the effects of each event finish before the next, as they would between a user's press
    // and release.
    settle();
  }
  return true;
}

}  // namespace

bool clickAt(Gtk::Widget& widget, int x, int y) {
  waitForLayout(widget);
  if (!isUsable(widget)) return false;
  return pointerClick(widget, x, y, 1);
}

bool click(Gtk::Widget& widget) {
  waitForLayout(widget);
  // Read after the frame above, since an earlier allocation could be out of date. A size of 100 by
  // 31 gives the point (50, 15).
  auto a = widget.get_allocation();
  return clickAt(widget, a.get_width() / 2, a.get_height() / 2);
}

bool pressMouseButton(Gtk::Widget& widget, guint button) {
  waitForLayout(widget);
  // Unlike click(), this does not ask for sensitivity.
  if (!isShown(widget)) return false;
  auto a = widget.get_allocation();
  return pointerClick(widget, a.get_width() / 2, a.get_height() / 2, button);
}

// `widget` only selects the window here: its focus, visibility and sensitivity are neither checked
// nor changed.
bool pressKey(Gtk::Widget& widget, guint keyval, GdkModifierType modifiers) {
  auto* window = dynamic_cast<Gtk::Window*>(widget.get_toplevel());
  if (!window || !window->get_window()) return false;
  // Keys reach only the focused window; a window that is not active moves no keyboard focus.
  if (!window->is_active()) focusIn(*window);
  sendKey(*window, keyval, modifiers, GDK_KEY_PRESS);
  sendKey(*window, keyval, modifiers, GDK_KEY_RELEASE);
  settle();
  return true;
}

bool typeText(Gtk::Widget& widget, const std::string& text) {
  waitForLayout(widget);
  if (!isUsable(widget)) return false;
  auto* window = dynamic_cast<Gtk::Window*>(widget.get_toplevel());
  if (!window || !window->get_window()) return false;
  if (!window->is_active()) focusIn(*window);
  if (!widget.has_focus()) widget.grab_focus();
  // Typing goes after what is there (focusing an entry selects its text).
  if (auto* editable = dynamic_cast<Gtk::Editable*>(&widget)) editable->set_position(-1);
  // Steps by whole UTF-8 characters, so "é" is one key press though it takes two bytes. The text
  // must be valid UTF-8.
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    guint keyval = gdk_unicode_to_keyval(g_utf8_get_char(p));
    sendKey(*window, keyval, GdkModifierType(0), GDK_KEY_PRESS);
    sendKey(*window, keyval, GdkModifierType(0), GDK_KEY_RELEASE);
  }
  settle();
  return true;
}

// Reads labels only, including those inside buttons; text typed into an entry does not appear.
std::vector<std::string> shownTexts(Gtk::Widget& root) {
  std::vector<std::string> out;
  forEachWidget(root, [&](Gtk::Widget& w) {
    if (auto* l = dynamic_cast<Gtk::Label*>(&w); l && isShown(*l) && !l->get_text().empty())
      out.push_back(l->get_text());
  });
  return out;
}

bool showsText(Gtk::Widget& root, const std::string& text) {
  for (const auto& t : shownTexts(root))
    if (t == text) return true;
  return false;
}

bool saveScreenshot(Gtk::Window& window, const std::string& path) {
  auto gw = window.get_window();
  if (!gw) return false;
  // Pending redraws are handled first, so the picture shows the current state.
  settle();
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gw->gobj(), 0, 0, gw->get_width(), gw->get_height());
  if (!pixbuf) return false;
  GError* error = nullptr;
  // A failed save is reported only through the result; the error's message is dropped.
  bool ok = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
  if (error) g_error_free(error);
  g_object_unref(pixbuf);
  return ok;
}

std::string artifactPath(const std::string& fileName) {
  std::string dir = std::string(KORVEL_BUILD_DIR) + "/test-artifacts";
  // An existing folder is left as it is, so repeated calls do no harm; the file itself is not
  // created.
  g_mkdir_with_parents(dir.c_str(), 0755);
  return dir + "/" + fileName;
}

}  // namespace korvel::test
