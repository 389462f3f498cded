/*
 * Follows one window from its first drawn content to an idle memory reading, then closes it. A
 * handler on the window's draw picks the widget to report, one on the frame clock's after-paint
 * prints it, and a timeout prints the memory use. The two handlers share one heap-allocated Probe,
 * which the after-paint handler deletes when it has taken both of them off. The timeout is given
 * only the window, so it doesn't depend on the Probe.
 */
#include "runner/first_frame_probe.h"

#include "platform/embed/startup_marks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace korvel::runner {

namespace {
// Gives -1 when the file can't be opened or has no VmRSS line. strtol skips the blanks before the
// number and stops at the unit after it.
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
  GtkWidget* content = nullptr;  // found drawn
};

gboolean reportIdle(gpointer window) {
  std::printf("idle-rss-kb %ld\n", residentKb());
  std::fflush(stdout);
  gtk_window_close(GTK_WINDOW(window));
  return G_SOURCE_REMOVE;
}

GtkWidget* findNamed(GtkWidget* widget, const std::vector<std::string>& names) {
  // An unmapped widget ends the search for its whole subtree, so a page that is built but not
  // showing is not reported.
  if (!gtk_widget_get_mapped(widget)) return nullptr;
  const char* name = gtk_widget_get_name(widget);
  for (const auto& n : names)
    if (name && n == name) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  struct Search {
    const std::vector<std::string>* names;
    GtkWidget* found = nullptr;
  } search{&names};
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        auto* s = static_cast<Search*>(data);
        // gtk_container_forall can't be stopped early; after a match the remaining children are
        // passed over, so the first one found stays.
        if (!s->found) s->found = findNamed(child, *s->names);
      },
      &search);
  return search.found;
}

// Runs after the whole window drew: a named widget mapped now has just been drawn (it was new,
// hence damaged).
gboolean windowDrawn(GtkWidget* window, cairo_t*, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  if (!probe->content) probe->content = probe->names.empty() ? window : findNamed(window, probe->names);
  return FALSE;
}

void afterPaint(GdkFrameClock* clock, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  if (!probe->content) return;
  // Both handlers hold the same Probe pointer, so both must be gone before the delete below.
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(afterPaint), data);
  g_signal_handlers_disconnect_by_func(probe->window, reinterpret_cast<gpointer>(windowDrawn), data);
  korvel::embed::startupMark("first frame with content");
  std::printf("first-frame %s\n", gtk_widget_get_name(probe->content));
  std::fflush(stdout);
  const char* idle = g_getenv("KORVEL_IDLE_MS");
  // Text that isn't a number parses as 0, which makes the report due at once.
  guint ms = idle ? guint(std::strtoul(idle, nullptr, 10)) : 1000;
  g_timeout_add(ms, reportIdle, probe->window);
  delete probe;
}
}  // namespace

void installFirstFrameProbe(GtkWindow* window) {
  if (g_strcmp0(g_getenv("KORVEL_EXIT_AFTER_FIRST_FRAME"), "1") != 0) return;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
  // A window has a frame clock only once it is realized, so this has to be called after the window
  // is shown.
  if (!clock) return;
  auto* probe = new Probe{window, {}};
  if (const char* names = g_getenv("KORVEL_FIRST_FRAME_WIDGETS")) {
    gchar** parts = g_strsplit(names, ",", -1);
    // Empty pieces are dropped: "a,,b" gives a and b, and "," alone gives no names, so the window
    // itself counts.
    for (gchar** p = parts; *p; ++p)
      if (**p) probe->names.emplace_back(*p);
    g_strfreev(parts);
  }
  g_signal_connect_after(window, "draw", G_CALLBACK(windowDrawn), probe);
  g_signal_connect(clock, "after-paint", G_CALLBACK(afterPaint), probe);
}

}  // namespace korvel::runner
