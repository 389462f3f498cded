/*
 * Watches one window until a frame holds the wanted content, prints the first-frame line, then
 * after a delay prints the resident memory and closes the window. Two handlers share one
 * heap-allocated Probe: the window's draw handler stores what it found in `content`, and the frame
 * clock's after-paint handler acts once that is set, disconnects both and deletes the Probe. The
 * searches walk down from the window and skip unmapped widgets with everything below them.
 */
#include "runner/first_frame_probe.h"

#include "platform/embed/startup_marks.h"
#include "platform/player/video_area.h"
#include "platform/widgets/network_image.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace korvel::runner {

namespace {
// Gives -1 when the file cannot be opened or has no VmRSS line. strtol skips the blanks and stops
// at the unit, so "VmRSS:  51200 kB" gives 51200.
long residentKb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
  std::fclose(f);
  return kb;
}

struct Probe {
  GtkWindow* window;
  std::vector<std::string> names;  // empty: the window itself counts
  int pictures = 0;                // > 0: that many network pictures shown in the window
  GtkWidget* content = nullptr;  // found drawn
};

gboolean reportIdle(gpointer window) {
  std::printf("idle-rss-kb %ld\n", residentKb());
  std::fflush(stdout);
  gtk_window_close(GTK_WINDOW(window));
  return G_SOURCE_REMOVE;
}

// The C++ object of a widget made in C++; none for the toolkit's own (none is made for them here).
Glib::ObjectBase* wrapperOf(GtkWidget* widget) { return Glib::ObjectBase::_get_current_wrapper(G_OBJECT(widget)); }

// A video area counts once it has drawn a frame of the video, not just its black.
bool showsContent(GtkWidget* widget) {
  // A null wrapper casts to null, so a widget that is not a video area counts at once.
  auto* video = dynamic_cast<korvel::player::VideoArea*>(wrapperOf(widget));
  return !video || video->framesDrawn() > 0;
}

// Goes depth first, a widget before its children, and the first match wins. A video area still
// without a frame does not end the search.
GtkWidget* findNamed(GtkWidget* widget, const std::vector<std::string>& names) {
  if (!gtk_widget_get_mapped(widget)) return nullptr;
  const char* name = gtk_widget_get_name(widget);
  for (const auto& n : names)
    if (name && n == name && showsContent(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  struct Search {
    const std::vector<std::string>* names;
    GtkWidget* found = nullptr;
  } search{&names};
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        auto* s = static_cast<Search*>(data);
        // gtk_container_forall cannot be stopped early, so the children after a match are passed
        // over here.
        if (!s->found) s->found = findNamed(child, *s->names);
      },
      &search);
  return search.found;
}

// Mapped network images holding their picture whose area lies in the window.
int picturesShown(GtkWidget* widget, GtkWidget* window) {
  if (!gtk_widget_get_mapped(widget)) return 0;
  if (auto* image = dynamic_cast<korvel::NetworkImage*>(wrapperOf(widget))) {
    if (!image->hasPicture()) return 0;
    int x = 0, y = 0;
    if (!gtk_widget_translate_coordinates(widget, window, 0, 0, &x, &y)) return 0;
    int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    // One overlapping pixel is enough: at x = -100 an image 120 wide reaches 20 and counts, at x =
    // -120 it reaches 0 and does not.
    bool inside = x + w > 0 && y + h > 0 && x < gtk_widget_get_allocated_width(window) &&
                  y < gtk_widget_get_allocated_height(window);
    return inside ? 1 : 0;
  }
  if (!GTK_IS_CONTAINER(widget)) return 0;
  struct Count {
    GtkWidget* window;
    int n = 0;
  } count{window};
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        auto* c = static_cast<Count*>(data);
        c->n += picturesShown(child, c->window);
      },
      &count);
  return count.n;
}

// Runs after the whole window drew: a named widget mapped now has just been drawn (it was new,
// hence damaged).
gboolean windowDrawn(GtkWidget* window, cairo_t*, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  if (probe->content) return FALSE;
  if (probe->pictures > 0) {
    if (picturesShown(window, window) >= probe->pictures) probe->content = window;
  } else {
    probe->content = probe->names.empty() ? window : findNamed(window, probe->names);
  }
  return FALSE;
}

void afterPaint(GdkFrameClock* clock, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  if (!probe->content) return;
  // Both handlers hold `data`, so they are disconnected before the Probe is deleted below.
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(afterPaint), data);
  g_signal_handlers_disconnect_by_func(probe->window, reinterpret_cast<gpointer>(windowDrawn), data);
  korvel::embed::startupMark("first frame with content");
  if (probe->pictures > 0) std::printf("first-frame %d pictures\n", probe->pictures);
  else std::printf("first-frame %s\n", gtk_widget_get_name(probe->content));
  std::fflush(stdout);
  const char* idle = g_getenv("KORVEL_IDLE_MS");
  // Text that is not a number gives 0, so the report then comes without a delay.
  guint ms = idle ? guint(std::strtoul(idle, nullptr, 10)) : 1000;
  g_timeout_add(ms, reportIdle, probe->window);
  delete probe;
}
}  // namespace

void installFirstFrameProbe(GtkWindow* window) {
  if (g_strcmp0(g_getenv("KORVEL_EXIT_AFTER_FIRST_FRAME"), "1") != 0) return;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
  // The clock exists only once the window is realized; before that nothing is installed.
  if (!clock) return;
  auto* probe = new Probe{window, {}};
  if (const char* names = g_getenv("KORVEL_FIRST_FRAME_WIDGETS")) {
    gchar** parts = g_strsplit(names, ",", -1);
    // Empty parts are dropped: "a,,b" gives two names, and "," gives none, so the window itself
    // counts.
    for (gchar** p = parts; *p; ++p)
      if (**p) probe->names.emplace_back(*p);
    g_strfreev(parts);
  }
  if (const char* pictures = g_getenv("KORVEL_FIRST_FRAME_PICTURES")) probe->pictures = std::atoi(pictures);
  // Connected after the class handler, which draws the children; a plain connection would run
  // before them.
  g_signal_connect_after(window, "draw", G_CALLBACK(windowDrawn), probe);
  g_signal_connect(clock, "after-paint", G_CALLBACK(afterPaint), probe);
}

}  // namespace korvel::runner
