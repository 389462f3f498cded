// Opens one picture file in the picture viewer, as the client does, and prints what it showed:
// the picture memory test measures this process's peak resident memory from outside.
#include <gtkmm.h>

#include <cstdio>
#include <memory>
#include <string>

#include "app/features/doc_viewer/doc_source.h"
#include "app/features/doc_viewer/ui/photo_viewer.h"

// Shows one file in a PhotoViewer inside a real window and turns the main loop until the viewer
// leaves its Loading state. It then prints the outcome, the message and, when there is a pixbuf,
// its size and two sampled colours. A refused or unsupported picture still exits 0, so callers
// have to read the printed lines; 2 means wrong arguments.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: picture_probe FILE\n");
    return 2;
  }
  std::string path = argv[1];
  // GTK is told of one argument only, so it does not parse the file name as an option.
  int gtkArgc = 1;
  gtk_init(&gtkArgc, &argv);
  Gtk::Main::init_gtkmm_internals();
  auto window = std::make_unique<Gtk::Window>();
  window->set_default_size(1024, 700);
  auto viewer = std::make_unique<korvel::PhotoViewer>(std::make_shared<korvel::FileSource>("Probe", "probe", path));
  window->add(*viewer);
  window->show_all();
  while (viewer->shown() == korvel::PhotoViewer::Shown::Loading) g_main_context_iteration(nullptr, TRUE);
  const char* shown = viewer->shown() == korvel::PhotoViewer::Shown::Picture ? "picture"
                      : viewer->shown() == korvel::PhotoViewer::Shown::Refused ? "refused"
                                                                               : "unsupported";
  std::printf("shown %s\n", shown);
  std::printf("message %s\n", viewer->message().c_str());
  if (auto pixbuf = viewer->view().pixbuf()) {
    std::printf("size %dx%d\n", pixbuf->get_width(), pixbuf->get_height());
    auto at = [&](int x, int y) {
      // Rows can be padded, so y steps by the rowstride; size_t keeps the products from
      // overflowing int.
      const guint8* p = pixbuf->get_pixels() + size_t(y) * pixbuf->get_rowstride() + size_t(x) * pixbuf->get_n_channels();
      return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    };
    std::printf("top %s\n", at(pixbuf->get_width() / 2, pixbuf->get_height() / 4).c_str());
    std::printf("bottom %s\n", at(pixbuf->get_width() / 2, pixbuf->get_height() * 3 / 4).c_str());
  }
  std::fflush(stdout);
  return 0;
}
