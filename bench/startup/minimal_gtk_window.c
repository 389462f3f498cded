/* The floor for the start-up benchmark: the smallest GTK 3 program whose 1280 x 720 window draws
   one label. With KORVEL_EXIT_AFTER_FIRST_FRAME=1 it reports as korvel_client's probe does: after
   the first painted frame in which the label drew, "first-frame <name>", then "idle-rss-kb". */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Returns the VmRSS figure from the status file, or -1 if the file cannot be opened or has no such
   line. strtol skips the padding before the number and stops at the unit after it. */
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

static GtkWidget* label;
static gboolean label_drawn;

/* Runs once. Destroying the window emits "destroy", which quits the main loop and so ends the
   program. */
static gboolean report_idle(gpointer window) {
  printf("idle-rss-kb %ld\n", resident_kb());
  fflush(stdout);
  gtk_widget_destroy(GTK_WIDGET(window));
  return G_SOURCE_REMOVE;
}

/* Only records that the label was mapped when the window drew; FALSE lets the drawing go on as
   usual. */
static gboolean window_drawn(GtkWidget* window, cairo_t* cr, gpointer data) {
  if (gtk_widget_get_mapped(label)) label_drawn = TRUE;
  return FALSE;
}

/* Called after each painted frame. It does nothing until a draw has set the flag, then disconnects
   itself so that the frame is reported once. */
static void after_paint(GdkFrameClock* clock, gpointer window) {
  const char* idle = g_getenv("KORVEL_IDLE_MS");
  if (!label_drawn) return;
  g_signal_handlers_disconnect_by_func(clock, (gpointer)after_paint, window);
  printf("first-frame %s\n", gtk_widget_get_name(label));
  /* Standard output is fully buffered on a pipe, so without the flush a reader timing this line
     would get it late. */
  fflush(stdout);
  g_timeout_add(idle ? (guint)strtoul(idle, NULL, 10) : 1000, report_idle, window);
}

int main(int argc, char** argv) {
  GtkWidget* window;
  gtk_init(&argc, &argv);
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "minimal");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  label = gtk_label_new("Korvel");
  gtk_widget_set_name(label, "floor-label");
  gtk_container_add(GTK_CONTAINER(window), label);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  /* Connected after showing the window, because a widget has a frame clock only once it is
     realized. */
  if (g_strcmp0(g_getenv("KORVEL_EXIT_AFTER_FIRST_FRAME"), "1") == 0) {
    g_signal_connect_after(window, "draw", G_CALLBACK(window_drawn), NULL);
    g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(after_paint), window);
  }
  gtk_main();
  return 0;
}
