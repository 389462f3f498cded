#include "runner/first_frame_probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace korvel::runner {

namespace {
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

gboolean reportIdle(gpointer window) {
  std::printf("idle-rss-kb %ld\n", residentKb());
  std::fflush(stdout);
  gtk_window_close(GTK_WINDOW(window));
  return G_SOURCE_REMOVE;
}

void afterPaint(GdkFrameClock* clock, gpointer window) {
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(afterPaint), window);
  std::printf("first-frame\n");
  std::fflush(stdout);
  const char* idle = g_getenv("KORVEL_IDLE_MS");
  guint ms = idle ? guint(std::strtoul(idle, nullptr, 10)) : 1000;
  g_timeout_add(ms, reportIdle, window);
}
}  // namespace

void installFirstFrameProbe(GtkWindow* window) {
  if (g_strcmp0(g_getenv("KORVEL_EXIT_AFTER_FIRST_FRAME"), "1") != 0) return;
  GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window));
  if (!clock) return;
  g_signal_connect(clock, "after-paint", G_CALLBACK(afterPaint), window);
}

}  // namespace korvel::runner
