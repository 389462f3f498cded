// The PDF component against its floors on the same files, side by side in one run. Opening: the
// viewer's own path (worker open, the document's job queue, page 1 drawn at 96 dpi) against an
// in-process poppler-glib open and render of page 1, at 10, 1,000 and 10,000 pages. Search:
// against poppler's command-line tools. Counters: "ratio" = ours / floor (goal ≤ 1.2); for search
// also the longest main-loop stall while searching ("stall_ms", goal ≤ 50); for scrolling the
// peak memory above the first page's, against the render cache's cap ("peak_over_cap", goal ≤ 1).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <glib.h>
#include <poppler.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>

#include "app/features/doc_viewer/pdf/pdf_text_searcher.h"
#include "platform/core/async.h"
#include "platform/pdf/pdf_handle.h"
#include "platform/pdf/pdf_layout.h"
#include "platform/pdf/pdf_render_cache.h"
#include "tests/pdf/pdf_fixtures.h"

using namespace korvel;
using Clock = std::chrono::steady_clock;

namespace {

// Created on first use and shared by the benchmarks of this program, so a fixture written once can
// be reused when a benchmark function is entered again.
test::FixtureDir& dir() {
  static test::FixtureDir d;
  return d;
}

// Writes the document only if no file of that name exists yet. The name alone decides, so one name
// must always go with the same page count.
std::string fixture(const std::string& name, int pages) {
  std::string path = dir().file(name);
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    auto fixture = test::numberedPages(pages, "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.");
    // Puts the search word on pages 0, 7, 14 and so on: a 500-page file gets it on 72 pages, the
    // last being page 497.
    for (int p = 0; p < pages; p += 7) fixture.pages[p].push_back("a rare zephyr word");
    test::writePdf(path, fixture);
  }
  return path;
}

// Returns the wall time in seconds from spawning the program to its exit, and throws if it cannot
// be started. The argv pointers point into `args`, which is taken by value and so outlives the
// call.
double run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto t0 = Clock::now();
  gint status = 0;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, nullptr, &status, nullptr))
    throw std::runtime_error("cannot run " + args[0]);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The second field of statm is the resident size counted in pages, so it has to be multiplied by
// the page size to give bytes.
size_t rssBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// The floor: poppler-glib alone, in this process, opening the file and drawing page 1.
void popplerOpenAndDraw(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  PopplerDocument* doc = poppler_document_new_from_file(uri, nullptr, nullptr);
  g_free(uri);
  if (!doc) throw std::runtime_error("poppler cannot open " + path);
  PopplerPage* page = poppler_document_get_page(doc, 0);
  double w = 0, h = 0;
  poppler_page_get_size(page, &w, &h);
  double s = 96.0 / 72.0;
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(w * s)), static_cast<int>(std::ceil(h * s)));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_scale(cr, s, s);
  poppler_page_render(page, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  cairo_surface_destroy(surface);
  g_object_unref(page);
  g_object_unref(doc);
}

void BM_OpenAndDrawFirstPage(benchmark::State& state) {
  int pages = static_cast<int>(state.range(0));
  std::string path = fixture("pages-" + std::to_string(pages) + ".pdf", pages);
  double ours = 0, floor = 0;
  // Both once before timing, so the file is in the page cache for each.
  popplerOpenAndDraw(path);
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto doc = blockOn(PdfHandle::openFile(path, "", {}));
    double s = 96.0 / 72.0;
    auto size = doc->pageSize(0);
    auto img = blockOn(doc->render(0, s, 0, 0, static_cast<int>(std::ceil(size.width * s)),
                                   static_cast<int>(std::ceil(size.height * s)), pdf_priority::visible));
    benchmark::DoNotOptimize(img.pixels.data());
    doc.reset();
    ours += std::chrono::duration<double>(Clock::now() - t0).count();
    auto t1 = Clock::now();
    popplerOpenAndDraw(path);
    floor += std::chrono::duration<double>(Clock::now() - t1).count();
  }
  state.counters["ratio"] = ours / floor;
  state.counters["ours_ms"] = ours * 1000 / state.iterations();
  state.counters["floor_ms"] = floor * 1000 / state.iterations();
}
BENCHMARK(BM_OpenAndDrawFirstPage)->Arg(10)->Arg(1000)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_SearchAWord(benchmark::State& state) {
  std::string path = fixture("five-hundred.pdf", 500);
  std::string txt = dir().file("out.txt");
  double ours = 0, theirs = 0, stall = 0;
  size_t found = 0;
  for (auto _ : state) {
    // The clock starts before the file is opened, because pdftotext has to open it as well.
    auto t0 = Clock::now();
    auto doc = blockOn(PdfHandle::openFile(path, "", {}));
    PdfTextSearcher searcher(doc, 0);
    // A tick every 5 ms: the longest gap between ticks is the longest stall of the loop.
    auto last = Clock::now();
    double worst = 0;
    // The callback gets pointers to the locals `last` and `worst`, so the source must be removed
    // before they go out of scope. The last argument frees the pair when the source is destroyed.
    guint tick = g_timeout_add_full(G_PRIORITY_DEFAULT, 5, [](gpointer p) -> gboolean {
      auto* data = static_cast<std::pair<Clock::time_point*, double*>*>(p);
      auto now = Clock::now();
      *data->second = std::max(*data->second, std::chrono::duration<double, std::milli>(now - *data->first).count());
      *data->first = now;
      return G_SOURCE_CONTINUE;
    }, new std::pair<Clock::time_point*, double*>(&last, &worst), [](gpointer p) {
      delete static_cast<std::pair<Clock::time_point*, double*>*>(p);
    });
    searcher.searchNow("zephyr");
    // Pumping the main loop is what lets the ticks fire during the search. Both conditions are
    // needed: the searcher must be idle and must have covered all 500 pages.
    pumpUntil([&] { return !searcher.searching() && searcher.searchedPages() == 500; }, 60000);
    g_source_remove(tick);
    found = searcher.matches().size();
    ours += std::chrono::duration<double>(Clock::now() - t0).count();
    // Keeps the worst gap over all iterations. The gap includes the timer's own 5 ms interval, so
    // an undisturbed loop still shows about 5.
    stall = std::max(stall, worst);
    theirs += run({"pdftotext", path, txt}) + run({"grep", "-c", "zephyr", txt});
  }
  state.counters["ratio"] = ours / theirs;
  state.counters["stall_ms"] = stall;
  state.counters["matches"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchAWord)->Iterations(3)->Unit(benchmark::kMillisecond);

// The view's own path (layout, tiles at the largest zoom, the bounded cache) walked from the first
// page to the last and back, one screenful at a time.
void BM_ScrollThousandPagesAtTopZoom(benchmark::State& state) {
  std::string path = fixture("thousand.pdf", 1000);
  // 64 MiB, that is 67108864 bytes; used both as the cache's limit and as the divisor of the
  // result.
  const size_t cap = 64u << 20;
  double overCap = 0;
  for (auto _ : state) {
    auto doc = blockOn(PdfHandle::openFile(path, "", {}));
    PdfRenderCache cache(cap);
    PdfLayout layout;
    std::vector<PdfSize> sizes;
    for (int i = 0; i < doc->pageCount(); ++i) sizes.push_back(doc->pageSize(i));
    layout.reset(sizes, pdfZoomSteps().back() * 96.0 / 72.0);
    const double vw = 1280, vh = 720;
    // The scale is a double, so it is rounded to thousandths to serve as an integer in the tile
    // key: 5.3333 becomes 5333.
    const int zoomKey = static_cast<int>(std::lround(layout.scale() * 1000));
    // Draws the tiles that a view with its top edge at `y` would need: for each visible page it
    // walks the 512-pixel grid, skips tiles the cache still holds and renders the rest one after
    // another.
    auto drawAt = [&](double y) {
      auto [first, last] = layout.visiblePages(y, y + vh);
      for (int p = first; p <= last; ++p) {
        double top = layout.pageTop(p) - y;
        int w = static_cast<int>(std::ceil(layout.pageWidth(p))), h = static_cast<int>(std::ceil(layout.pageHeight(p)));
        // Starts at the first row that reaches into the view. If the page begins 1300 pixels above
        // it, `top` is -1300 and 1300 / 512 = 2, so the rows covering 0 to 1023 are skipped. The
        // row loop stops at the bottom of the page or of the view, whichever comes first.
        for (int ty = std::max(0, static_cast<int>(-top) / 512); ty * 512 < h && top + ty * 512 < vh; ++ty)
          for (int tx = 0; tx * 512 < std::min<double>(w, vw); ++tx) {
            PdfTileKey key{p, zoomKey, tx, ty};
            if (cache.find(key)) continue;
            // Tiles on the right and bottom edges are cut to what is left of the page: at a width
            // of 1300 the tile with `tx` = 2 is 1300 - 1024 = 276 pixels wide.
            auto img = blockOn(doc->render(p, layout.scale(), tx * 512, ty * 512, std::min(512, w - tx * 512),
                                           std::min(512, h - ty * 512), pdf_priority::visible));
            cache.put(key, std::make_shared<PdfImage>(std::move(img)));
          }
      }
    };
    drawAt(0);
    // Read after the first screenful is drawn, so opening the document and drawing that screenful
    // do not count as growth.
    size_t base = rssBytes(), peak = base;
    double end = layout.contentHeight() - vh;
    // Each step is 25 * 720 = 18000 pixels. Memory is read after every drawn screenful, since a
    // single reading at the end could miss the peak.
    for (double y = 0; y < end; y += vh * 25) {  // a fling: every 25th screenful is drawn
      drawAt(y);
      peak = std::max(peak, rssBytes());
    }
    for (double y = end; y > 0; y -= vh * 25) {
      drawAt(y);
      peak = std::max(peak, rssBytes());
    }
    // `peak` starts at `base` and can only grow, so this unsigned subtraction cannot wrap.
    overCap = std::max(overCap, double(peak - base) / double(cap));
  }
  state.counters["peak_over_cap"] = overCap;
}
BENCHMARK(BM_ScrollThousandPagesAtTopZoom)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
