/* The floor for the start-up benchmark: the smallest GTK 3 program with a 1280 x 720 window.
   With KORVEL_EXIT_AFTER_FIRST_FRAME=1 it reports exactly as korvel_client does. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static long resident_kb(void) {
  FILE* f = fopen("/proc/self/status", "r");
  char line[256];
  long kb = -1;
  if (!f) return -1;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "VmRSS:", 6) == 0) kb = strtol(line + 6, NULL, 10);
  fclose(f);
  return kb;
}

static gboolean report_idle(gpointer window) {
  printf("idle-rss-kb %ld\n", resident_kb());
  fflush(stdout);
  gtk_widget_destroy(GTK_WIDGET(window));
  return G_SOURCE_REMOVE;
}

static void after_paint(GdkFrameClock* clock, gpointer window) {
  const char* idle = g_getenv("KORVEL_IDLE_MS");
  g_signal_handlers_disconnect_by_func(clock, (gpointer)after_paint, window);
  printf("first-frame\n");
  fflush(stdout);
  g_timeout_add(idle ? (guint)strtoul(idle, NULL, 10) : 1000, report_idle, window);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "minimal");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show(window);
  if (g_strcmp0(g_getenv("KORVEL_EXIT_AFTER_FIRST_FRAME"), "1") == 0)
    g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(after_paint), window);
  gtk_main();
  return 0;
}
