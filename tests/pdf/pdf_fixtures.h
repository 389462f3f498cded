#pragma once
// PDFs made by the tests themselves: cairo writes pages of text with an outline and links, qpdf
// encrypts a copy.
#include <cairo-pdf.h>
#include <cairo.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace korvel::test {

struct FixtureLink {
  int page = 0;               // 0-based page the link sits on
  double x = 72, y = 200;     // its text's baseline start, points
  std::string text;           // shown text (the link's area)
  std::string attributes;     // cairo link attributes: "uri='https://…'" or "dest='page3'"
};

struct FixtureOutline {
  std::string title;
  int page = 1;     // 1-based target
  int parent = -1;  // index of the parent entry in the list, -1 at the top
};

struct FixturePdf {
  std::vector<std::vector<std::string>> pages;  // lines of text per page
  std::vector<FixtureLink> links;
  std::vector<FixtureOutline> outline;
  double width = 612, height = 792;
};

inline void writePdf(const std::string& path, const FixturePdf& fixture) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), fixture.width, fixture.height);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  std::vector<int> ids;
  for (size_t p = 0; p < fixture.pages.size(); ++p) {
    double y = 72;
    // Every page is a named destination "page<n>" (1-based) for links to point at.
    std::string dest = "name='page" + std::to_string(p + 1) + "'";
    cairo_tag_begin(cr, CAIRO_TAG_DEST, dest.c_str());
    for (const auto& line : fixture.pages[p]) {
      cairo_move_to(cr, 72, y);
      cairo_show_text(cr, line.c_str());
      y += 20;
    }
    cairo_tag_end(cr, CAIRO_TAG_DEST);
    for (const auto& link : fixture.links) {
      if (link.page != static_cast<int>(p)) continue;
      cairo_tag_begin(cr, CAIRO_TAG_LINK, link.attributes.c_str());
      cairo_move_to(cr, link.x, link.y);
      cairo_show_text(cr, link.text.c_str());
      cairo_tag_end(cr, CAIRO_TAG_LINK);
    }
    cairo_show_page(cr);
  }
  for (const auto& o : fixture.outline) {
    int parent = o.parent < 0 ? CAIRO_PDF_OUTLINE_ROOT : ids.at(o.parent);
    std::string dest = "page=" + std::to_string(o.page);
    ids.push_back(cairo_pdf_surface_add_outline(surface, parent, o.title.c_str(), dest.c_str(),
                                                CAIRO_PDF_OUTLINE_FLAG_OPEN));
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cairo could not write " + path);
}

// `pages` pages, each holding "Page n" and a few lines of filler.
inline FixturePdf numberedPages(int pages, const std::string& filler = "The quick brown fox jumps over the lazy dog.") {
  FixturePdf fixture;
  for (int i = 1; i <= pages; ++i) fixture.pages.push_back({"Page " + std::to_string(i), filler, filler});
  return fixture;
}

// A copy of `in` that opens only with `password` (AES-256, via qpdf).
inline void encryptPdf(const std::string& in, const std::string& out, const std::string& password) {
  std::vector<std::string> args{"qpdf", "--warning-exit-0", "--encrypt", password, password + "-owner", "256", "--", in, out};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                    &error)) {
    std::string m = error->message;
    g_error_free(error);
    throw std::runtime_error("qpdf: " + m);
  }
  if (!g_spawn_check_wait_status(status, nullptr)) throw std::runtime_error("qpdf failed on " + in);
}

// One page whose links run a program, open another file and use a custom scheme: what cairo
// cannot write, written out by hand and tidied by qpdf.
inline void writeHostileLinksPdf(const std::string& raw, const std::string& out) {
  std::string pdf =
      "%PDF-1.4\n"
      "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
      "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
      "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R] >> endobj\n"
      "4 0 obj << /Type /Annot /Subtype /Link /Rect [72 700 300 720] /A << /S /Launch /F (/usr/bin/xterm) >> >> endobj\n"
      "5 0 obj << /Type /Annot /Subtype /Link /Rect [72 600 300 620] /A << /S /GoToR /F (other.pdf) /D [0 /Fit] >> >> "
      "endobj\n"
      "6 0 obj << /Type /Annot /Subtype /Link /Rect [72 500 300 520] /A << /S /URI /URI (steam://run/1) >> >> endobj\n"
      "trailer << /Root 1 0 R >>\n%%EOF\n";
  if (!g_file_set_contents(raw.c_str(), pdf.data(), static_cast<gssize>(pdf.size()), nullptr))
    throw std::runtime_error("cannot write " + raw);
  std::vector<std::string> args{"qpdf", "--warning-exit-0", raw, out};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gint status = 0;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                    nullptr, nullptr, nullptr, &status, nullptr) ||
      !g_spawn_check_wait_status(status, nullptr))
    throw std::runtime_error("qpdf could not tidy " + raw);
}

// `pages` pages: the first portrait (612 x 792), the rest landscape (792 x 612), so a layout that
// takes every page for the first one is visibly wrong.
inline void writeMixedSizesPdf(const std::string& path, int pages) {
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
  cairo_t* cr = cairo_create(surface);
  for (int p = 0; p < pages; ++p) {
    if (p == 1) cairo_pdf_surface_set_size(surface, 792, 612);
    cairo_move_to(cr, 72, 72);
    cairo_show_text(cr, ("Page " + std::to_string(p + 1)).c_str());
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
}

// A PDF written by hand from its body objects, tidied by qpdf so the cross-reference is right.
inline void writeRawPdf(const std::string& raw, const std::string& out, const std::string& objects) {
  std::string pdf = "%PDF-1.4\n" + objects + "trailer << /Root 1 0 R >>\n%%EOF\n";
  if (!g_file_set_contents(raw.c_str(), pdf.data(), static_cast<gssize>(pdf.size()), nullptr))
    throw std::runtime_error("cannot write " + raw);
  std::vector<std::string> args{"qpdf", "--warning-exit-0", raw, out};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gint status = 0;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                    nullptr, nullptr, nullptr, &status, nullptr) ||
      !g_spawn_check_wait_status(status, nullptr))
    throw std::runtime_error("qpdf could not tidy " + raw);
}

// A folder of its own, removed with what it holds.
struct FixtureDir {
  std::string path;
  FixtureDir() {
    char* d = g_dir_make_tmp("korvel-pdf-XXXXXX", nullptr);
    path = d;
    g_free(d);
  }
  ~FixtureDir() {
    if (GDir* dir = g_dir_open(path.c_str(), 0, nullptr)) {
      while (const char* name = g_dir_read_name(dir)) g_remove((path + "/" + name).c_str());
      g_dir_close(dir);
    }
    g_rmdir(path.c_str());
  }
  std::string file(const std::string& name) const { return path + "/" + name; }
};

}  // namespace korvel::test
