/* The floor for a home full of posters: the smallest GTK 3 program whose 1280 x 720 window reads
   the PNG files named on its command line from disk, decodes each at the size it shows it (as the
   client's cards do) and draws them in rows. With KORVEL_EXIT_AFTER_FIRST_FRAME=1 it reports as
   korvel_client's probe does: after the first painted frame in which every picture drew,
   "first-frame <n> pictures", then "idle-rss-kb". KORVEL_POSTER_SIZE=WxH sets the shown size. */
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

static GPtrArray* images;
static gboolean all_drawn;

static gboolean report_idle(gpointer window) {
  printf("idle-rss-kb %ld\n", resident_kb());
  fflush(stdout);
  gtk_widget_destroy(GTK_WIDGET(window));
  return G_SOURCE_REMOVE;
}

static gboolean window_drawn(GtkWidget* window, cairo_t* cr, gpointer data) {
  guint i;
  for (i = 0; i < images->len; ++i)
    if (!gtk_widget_get_mapped(g_ptr_array_index(images, i))) return FALSE;
  all_drawn = TRUE;
  return FALSE;
}

static void after_paint(GdkFrameClock* clock, gpointer window) {
  const char* idle = g_getenv("KORVEL_IDLE_MS");
  if (!all_drawn) return;
  g_signal_handlers_disconnect_by_func(clock, (gpointer)after_paint, window);
  printf("first-frame %u pictures\n", images->len);
  fflush(stdout);
  g_timeout_add(idle ? (guint)strtoul(idle, NULL, 10) : 1000, report_idle, window);
}

int main(int argc, char** argv) {
  GtkWidget *window, *rows, *row = NULL;
  int i, width = 150, height = 225;
  const char* size = g_getenv("KORVEL_POSTER_SIZE");
  gtk_init(&argc, &argv);
  if (size) sscanf(size, "%dx%d", &width, &height);
  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "posters");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 720);
  rows = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_add(GTK_CONTAINER(window), rows);
  images = g_ptr_array_new();
  for (i = 1; i < argc; ++i) {
    GError* error = NULL;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_scale(argv[i], width, height, FALSE, &error);
    GtkWidget* image;
    if (!pixbuf) {
      fprintf(stderr, "%s: %s\n", argv[i], error->message);
      return 1;
    }
    if ((i - 1) % 7 == 0) {
      row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
      gtk_box_pack_start(GTK_BOX(rows), row, FALSE, FALSE, 0);
    }
    image = gtk_image_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
    g_ptr_array_add(images, image);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  if (g_strcmp0(g_getenv("KORVEL_EXIT_AFTER_FIRST_FRAME"), "1") == 0) {
    g_signal_connect_after(window, "draw", G_CALLBACK(window_drawn), NULL);
    g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(after_paint), window);
  }
  gtk_main();
  return 0;
}
