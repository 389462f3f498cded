// The browsing screens on loopback stand-ins. Each prints its figure and its ratio to the goal:
//  - home, 10, 30 and 100 libraries x 50 posters, cold picture cache: the time until the first
//    cards show and until every visible poster is painted, against the posters floor: a window
//    of this process that reads the same PNGs from disk, decodes them at the cards' size and
//    paints them (goal <= 1.5 at 10 libraries; at 30 and 100 the first cards and the posters
//    within 1.2x the 10-library figures), the image requests per unique visible poster (goal 1),
//    and a warm start's image requests (goal 0);
//  - resident memory with that home tab shown (goal <= 200 MB);
//  - a grid over 5,000 items scrolled top to bottom at a steady speed: live card widgets per
//    visible cell (goal <= 2) and the 95th-percentile frame time (goal <= 16.7 ms);
//  - a search over 30 libraries on one add-on: manifest and connection reads (goal <= 1 each).
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <algorithm>
#include <map>
#include <set>
#include <cstdio>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "bench/bench_main.h"
#include "app/features/connection/stremio_connection_service.h"
#include "app/features/library_list/library_source.h"
#include "app/features/library_list/search_state.h"
#include "app/features/library_list/ui/stremio_card.h"
#include "app/pages/home_tab_page.h"
#include "peers/addon/addon_stand_in.h"
#include "peers/addon/catalog_stand_in.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/backend/auth_store.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/async.h"
#include "platform/http/http_client.h"
#include "platform/image/image_loader.h"
#include "platform/state/query_client.h"
#include "platform/widgets/virtual_grid.h"

using namespace korvel;
using nlohmann::json;

namespace {

// The function-local static runs its initialiser on the first call only, so each benchmark can
// call this before it creates widgets. `kit` is static as well and therefore lives until the
// process exits.
void ensureGtk() {
  static bool up = [] {
    // Has to be set before Gtk::Main is constructed, because GTK looks at it while initialising;
    // it turns the accessibility bridge off.
    setenv("NO_AT_BRIDGE", "1", 1);
    static Gtk::Main kit;
    return true;
  }();
  (void)up;
}

double nowMs() { return double(g_get_monotonic_time()) / 1000.0; }

// The second field of statm is the resident size in pages: 25,600 pages of 4,096 bytes give 100.
// If the file cannot be read the result is 0.
double residentMb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Returns JSON text rather than an object, since a library's "config" array holds strings. `addon`
// is the manifest URL and `id` the catalog's id, which must match one listed in the manifest.
std::string entry(const std::string& addon, const std::string& id) {
  return json{{"type", "movie"}, {"id", "movie-" + id}, {"title", "movie " + id}, {"addon", addon},
              {"item", {{"type", "movie"}, {"id", id}, {"name", id}, {"extra", json::array()}}}}
      .dump();
}

// A user with one add-on connection and `libraries` libraries, each on a catalog of its own.
struct Stack {
  // Declaration order matters here: `pb` is initialised from `server` and `auth`, and `source`
  // from `pb`, so each must come after what it uses.
  peers::PocketBaseStandIn server;
  peers::AddonStandIn addon;
  std::vector<std::unique_ptr<peers::CatalogStandIn>> catalogs;
  std::shared_ptr<AuthStore> auth = std::make_shared<AuthStore>();
  PocketBaseClient pb{server.baseUrl(), auth};
  std::shared_ptr<LibrarySource> source = std::make_shared<BackendLibrarySource>(pb);
  std::string connectionId;

  // With `ownCatalogs` false a single catalog "c0" is created and every library points at it;
  // otherwise library i reads catalog "c" + i.
  Stack(int libraries, int items, unsigned posterMs, bool ownCatalogs = true) {
    json manifestCatalogs = json::array();
    for (int i = 0; i < (ownCatalogs ? libraries : 1); ++i) {
      peers::CatalogOptions o;
      o.id = "c" + std::to_string(i);
      o.count = items;
      o.pageSize = 50;
      o.posterLatencyMs = posterMs;
      catalogs.push_back(std::make_unique<peers::CatalogStandIn>(addon, o));
      manifestCatalogs.push_back(catalogs.back()->manifestCatalog());
    }
    addon.setManifest({{"id", "bench"}, {"version", "1.0.0"}, {"name", "Bench"}, {"types", {"movie"}},
                       {"resources", {"catalog"}}, {"catalogs", manifestCatalogs}});
    // Offers a request to each catalog in turn and takes the first answer; nullopt means that none
    // of them recognised it. The lambda holds `this`, so a Stack must stay at the address where it
    // was built.
    addon.setFallback([this](const peers::SeenRequest& r) -> std::optional<peers::Reply> {
      for (auto& c : catalogs)
        if (auto reply = (*c)(r)) return reply;
      return std::nullopt;
    });
    std::string userId = server.createUser("bench@example.com", "secret-pass-1", "Bench")["id"];
    std::string typeId = server.insertRecord("connection_type", {{"title", "S"}, {"icon", "e001"}, {"type", "stremio_addons"}})["id"];
    // Inserted before the libraries, because each library record stores this id as its
    // "connection".
    connectionId = server.insertRecord("connection", {{"title", "S"}, {"type", typeId},
                                                      {"config", {{"addons", {addon.manifestUrl()}}}}, {"user", userId}})["id"];
    for (int i = 0; i < libraries; ++i)
      server.insertRecord("library", {{"title", "Library " + std::to_string(i)}, {"icon", "58726"}, {"types", {"video"}},
                                      {"config", json::array({entry(addon.manifestUrl(), "c" + std::to_string(ownCatalogs ? i : 0))})},
                                      {"connection", connectionId}, {"order", i}, {"user", userId}});
    // Signs in with the same address and password that createUser received above, and blocks, so
    // the constructor returns with the user already authenticated.
    blockOn(pb.collection("users").authWithPassword("bench@example.com", "secret-pass-1"));
  }
  // Counts the poster requests logged since the last clearRequests(), repeats included;
  // uniquePosters() counts distinct paths. Thirty requests for 25 posters therefore give a ratio
  // of 1.2.
  size_t imageRequests() {
    size_t n = 0;
    for (const auto& p : addon.paths())
      if (p.find("/poster/") == 0) ++n;
    return n;
  }
  size_t uniquePosters() {
    std::set<std::string> seen;
    for (const auto& p : addon.paths())
      if (p.find("/poster/") == 0) seen.insert(p);
    return seen.size();
  }
};

// Cards whose poster area the window shows, and whether each has its picture.
std::pair<size_t, size_t> visiblePosters(Gtk::Window& window, Gtk::Widget& root) {
  size_t visible = 0, drawn = 0;
  // Held in a named std::function so that the lambda can call itself for child widgets.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    // An unmapped widget ends the walk for its whole subtree, so cards inside hidden containers
    // are not counted.
    if (!w.get_mapped()) return;
    if (auto* card = dynamic_cast<StremioCard*>(&w)) {
      // A card without a poster URL can never get a picture; counting it would keep `drawn` below
      // `visible` for good and the waits below would run to their limit.
      if (!card->item() || !card->item()->poster) return;
      int x = 0, y = 0;
      if (!card->translate_coordinates(window, 0, 0, x, y)) return;
      int w2 = card->get_allocated_width(), h2 = card->get_allocated_height();
      // Any overlap with the window counts: at a width of 1280 a card at x = 1270 is visible with
      // only 10 pixels showing, while one at x = 1280 is not.
      if (x + w2 <= 0 || y + h2 <= 0 || x >= window.get_allocated_width() || y >= window.get_allocated_height()) return;
      ++visible;
      if (card->poster().hasPicture()) ++drawn;
      return;
    }
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (auto* child : c->get_children()) walk(*child);
  };
  walk(root);
  return {visible, drawn};
}

// Pumps the loop until `window` has painted a frame after this call.
void waitPainted(Gtk::Window& window) {
  bool painted = false;
  auto* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
  if (!clock) return;
  gulong id = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* p) { *p = true; }), &painted);
  gtk_widget_queue_draw(GTK_WIDGET(window.gobj()));
  pumpUntil([&] { return painted; }, 5000);
  g_signal_handler_disconnect(clock, id);
}

// The posters floor: `files` read from disk, decoded at `w` x `h` and painted in rows of a
// window of the home's size; milliseconds from before the first read to the frame painted.
double postersFloorMs(const std::vector<std::string>& files, int w, int h) {
  Gtk::Window window;
  window.set_default_size(1280, 720);
  double t0 = nowMs();
  Gtk::Box rows(Gtk::ORIENTATION_VERTICAL, 12);
  std::vector<std::unique_ptr<Gtk::Box>> rowBoxes;
  std::vector<std::unique_ptr<Gtk::Image>> images;
  for (size_t i = 0; i < files.size(); ++i) {
    if (i % 7 == 0) {
      rowBoxes.push_back(std::make_unique<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12));
      rows.pack_start(*rowBoxes.back(), false, false);
    }
    images.push_back(std::make_unique<Gtk::Image>(Gdk::Pixbuf::create_from_file(files[i], w, h, false)));
    rowBoxes.back()->pack_start(*images.back(), false, false);
  }
  window.add(rows);
  window.show_all();
  pumpUntil([&] { return std::all_of(images.begin(), images.end(), [](auto& i) { return i->get_mapped(); }); }, 5000);
  waitPainted(window);
  double ms = nowMs() - t0;
  window.remove();
  return ms;
}

// The visible cards' poster addresses and the poster area's size.
struct Shown {
  std::vector<std::string> urls;
  int w = 0, h = 0;
};
Shown shownPosters(Gtk::Window& window, Gtk::Widget& root) {
  Shown shown;
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (!w.get_mapped()) return;
    if (auto* card = dynamic_cast<StremioCard*>(&w)) {
      if (!card->item() || !card->item()->poster) return;
      int x = 0, y = 0;
      if (!card->translate_coordinates(window, 0, 0, x, y)) return;
      int w2 = card->get_allocated_width(), h2 = card->get_allocated_height();
      if (x + w2 <= 0 || y + h2 <= 0 || x >= window.get_allocated_width() || y >= window.get_allocated_height()) return;
      shown.urls.push_back(*card->item()->poster);
      shown.w = card->poster().get_allocated_width();
      shown.h = card->poster().get_allocated_height();
      return;
    }
    if (auto* c = dynamic_cast<Gtk::Container*>(&w))
      for (auto* child : c->get_children()) walk(*child);
  };
  walk(root);
  return shown;
}

// Figures of the 10-library home, for the scaling goals of the larger ones.
struct TenLibraryFigures {
  double cardsMs = 0, drawnMs = 0;
};
TenLibraryFigures& tenLibraryFigures() {
  static TenLibraryFigures f;
  return f;
}

void BM_HomeLibrariesColdPosters(benchmark::State& state) {
  ensureGtk();
  int libraries = int(state.range(0));
  // Posters are served at once, as the floor reads them from disk.
  Stack stack(libraries, 60, 0);
  gchar* dir = g_dir_make_tmp("korvel-bench-images-XXXXXX", nullptr);
  // The stand-in draws each poster on first request, on this same loop: draw them all now, and
  // keep each one's bytes on disk for the floor.
  std::map<std::string, std::string> fileOf;
  for (size_t c = 0; c < stack.catalogs.size(); ++c)
    for (int n = 1; n <= 60; ++n) {
      std::string url = stack.catalogs[c]->posterUrl(n);
      auto reply = blockOn(HttpClient::shared().get(url));
      std::string file = std::string(dir) + "/poster-" + std::to_string(c) + "-" + std::to_string(n) + ".png";
      std::ofstream(file, std::ios::binary) << reply.body;
      fileOf[url] = file;
    }
  double totalMs = 0, floorMs = 0, worstRatio = 0, rss = 0;
  size_t visible = 0, requests = 0, unique = 0, warmRequests = 0;
  double librariesMs = 0, cardsMs = 0;
  int runs = 0, iteration = 0;
  for (auto _ : state) {
    // The first run of each size is not counted: it pays what only the first home of a process
    // pays (styles, fonts, the toolkit's own first uses), which would favour the sizes after it.
    bool counted = iteration++ > 0;
    QueryClient::instance().clear();
    StremioConnectionService::manifestCache().clear();
    std::string cache = std::string(dir) + "/run" + std::to_string(iteration);
    ImageLoaderOptions o;
    o.cacheDir = cache;
    auto loader = std::make_unique<ImageLoader>(o);
    stack.addon.clearRequests();
    Gtk::Window window;
    window.set_default_size(1280, 720);
    double t0 = nowMs();
    auto page = std::make_unique<HomeTabPage>(stack.source, std::nullopt, false, std::nullopt, *loader);
    window.add(*page);
    page->show();
    window.show();
    pumpUntil([&] { return page->state().value().hasData(); }, 20000);
    double libraries = nowMs() - t0;
    pumpUntil([&] { return visiblePosters(window, *page).first > 0; }, 20000);
    double cards = nowMs() - t0;
    pumpUntil(
        [&] {
          auto [v, d] = visiblePosters(window, *page);
          return v > 0 && v == d;
        },
        20000);
    waitPainted(window);
    double ms = nowMs() - t0;
    if (counted) {
      librariesMs += libraries;
      cardsMs += cards;
      totalMs += ms;
    }
    visible = visiblePosters(window, *page).first;
    requests = stack.imageRequests();
    unique = stack.uniquePosters();
    rss = std::max(rss, residentMb());
    // The floor, right after (A B A B): the same posters from disk at the same size.
    Shown shown = shownPosters(window, *page);
    std::vector<std::string> files;
    for (const auto& url : shown.urls) files.push_back(fileOf[url]);
    window.remove();
    page.reset();
    loader.reset();
    double floor = postersFloorMs(files, shown.w, shown.h);
    if (counted) {
      floorMs += floor;
      worstRatio = std::max(worstRatio, ms / floor);
    }
    // Warm start: a new loader over the same disk cache.
    QueryClient::instance().clear();
    ImageLoader warm(o);
    stack.addon.clearRequests();
    auto again = std::make_unique<HomeTabPage>(stack.source, std::nullopt, false, std::nullopt, warm);
    window.add(*again);
    again->show();
    pumpUntil(
        [&] {
          auto [v, d] = visiblePosters(window, *again);
          return v > 0 && v == d;
        },
        20000);
    warmRequests = stack.imageRequests();
    window.remove();
    again.reset();
    pumpUntil([] { return false; }, 100);
    if (counted) ++runs;
  }
  double drawn = totalMs / runs, cards = cardsMs / runs;
  state.counters["libraries"] = libraries;
  state.counters["visible_posters"] = double(visible);
  state.counters["drawn_ms"] = drawn;
  state.counters["floor_ms"] = floorMs / runs;
  state.counters["ratio"] = drawn / (floorMs / runs);
  state.counters["worst_ratio"] = worstRatio;
  state.counters["libraries_read_ms"] = librariesMs / runs;
  state.counters["first_cards_ms"] = cards;
  if (libraries == 10) {
    state.counters["goal"] = 1.5;
    tenLibraryFigures() = {cards, drawn};
  } else if (tenLibraryFigures().drawnMs > 0) {
    state.counters["first_cards_vs_10(goal<=1.2)"] = cards / tenLibraryFigures().cardsMs;
    state.counters["drawn_vs_10(goal<=1.2)"] = drawn / tenLibraryFigures().drawnMs;
  }
  state.counters["image_requests"] = double(requests);
  state.counters["requests_per_unique_poster(goal=1)"] = unique ? double(requests) / double(unique) : 0;
  state.counters["warm_image_requests(goal=0)"] = double(warmRequests);
  state.counters["resident_MB(goal<=200)"] = rss;
  state.counters["resident_ratio"] = rss / 200.0;
}
// 10 first: the larger homes are held to its figures.
BENCHMARK(BM_HomeLibrariesColdPosters)->Arg(10)->Arg(30)->Arg(100)->ArgName("libraries")->Iterations(4)->Unit(benchmark::kMillisecond);

// Builds the 5,000 items in memory and scrolls a grid over them from a frame callback, recording
// the gap between frames and the largest number of live cards.
void BM_GridOf5000ScrolledTopToBottom(benchmark::State& state) {
  ensureGtk();
  Stack stack(1, 5000, 0);
  std::vector<Meta> items;
  for (int n = 1; n <= 5000; ++n) {
    Meta m(stack.catalogs[0]->itemId(n), "movie");
    m.name = "Item " + std::to_string(n);
    m.poster = stack.catalogs[0]->posterUrl(n);
    // Only odd items carry a rating, so a card reused for a neighbouring item has to show or drop
    // it.
    if (n % 2) m.imdbRating_ = "7.5";
    items.push_back(std::move(m));
  }
  // The stand-in draws each poster on first request, on this same loop, which would be counted in
  // the frames: draw them all now.
  for (int n = 1; n <= 5000; ++n) {
    peers::SeenRequest r;
    r.method = "GET";
    r.path = stack.catalogs[0]->posterUrl(n).substr(stack.addon.baseUrl().size());
    (*stack.catalogs[0])(r);
  }
  gchar* dir = g_dir_make_tmp("korvel-bench-grid-XXXXXX", nullptr);
  ImageLoaderOptions o;
  o.cacheDir = dir;
  ImageLoader loader(o);
  double p95 = 0, liveRatio = 0;
  size_t frames = 0;
  for (auto _ : state) {
    Gtk::Window window;
    window.set_default_size(1280, 720);
    size_t made = 0;
    // The first callback creates a card and the second fills it for index i. `made` counts
    // creations, so it shows how far cards are reused. The cast holds because the factory returns
    // nothing but StremioCard.
    VirtualGrid grid(
        [&] {
          ++made;
          return std::make_unique<StremioCard>(loader);
        },
        [&](Gtk::Widget& w, size_t i) { static_cast<StremioCard&>(w).bind(items[i], std::to_string(i) + "_L", "c", "L"); });
    grid.setLayout(6, 24, 1.5);
    grid.setCount(items.size());
    window.add(grid);
    grid.show();
    window.show();
    pumpUntil([&] { return grid.visibleCells() > 0; });
    // Gives the first screen time to settle, so that its setup does not show up in the frame
    // times.
    pumpUntil([] { return false; }, 300);
    auto adj = grid.get_vadjustment();
    std::vector<double> deltas;
    // Zero means no frame has been seen yet: the first tick only stores its time and adds no gap.
    gint64 last = 0;
    double speed = 4000;  // pixels a second, a brisk steady scroll
    size_t worstLive = 0, visibleCells = grid.visibleCells();
    bool done = false;
    // A widget has a frame clock only once it is realised, so this has to follow show().
    auto* clock = gtk_widget_get_frame_clock(GTK_WIDGET(grid.gobj()));
    // GTK calls the tick once per frame with the heap-allocated std::function as its data; the
    // last argument deletes that function when the callback is removed.
    guint tick = gtk_widget_add_tick_callback(
        GTK_WIDGET(grid.gobj()),
        [](GtkWidget*, GdkFrameClock* c, gpointer p) -> gboolean {
          (void)c;
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_CONTINUE;
        },
        new std::function<void()>([&] {
          gint64 t = gdk_frame_clock_get_frame_time(clock);
          if (last) {
            deltas.push_back(double(t - last) / 1000.0);
            // The step follows the time elapsed, so the speed stays the same when frames are late:
            // a gap of 16,667 µs moves 66.7 pixels, one of 33,333 µs twice as far.
            double next = adj->get_value() + speed * double(t - last) / 1e6;
            // The adjustment's largest reachable value is its upper bound less one page, so the
            // scroll is clamped there and `done` is set on reaching it.
            double end = adj->get_upper() - adj->get_page_size();
            adj->set_value(std::min(next, end));
            if (next >= end) done = true;
          }
          last = t;
          worstLive = std::max(worstLive, grid.liveCells());
        }),
        [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    pumpUntil([&] { return done; }, 120000);
    // The tick's function refers to locals of this iteration, so it must be removed before they go
    // out of scope.
    gtk_widget_remove_tick_callback(GTK_WIDGET(grid.gobj()), tick);
    std::sort(deltas.begin(), deltas.end());
    frames = deltas.size();
    // Takes the 95th percentile by index from the sorted gaps: with 500 of them, 499 * 0.95 =
    // 474.05, which selects index 474.
    p95 = deltas.empty() ? 0 : deltas[size_t(double(deltas.size() - 1) * 0.95)];
    liveRatio = visibleCells ? double(worstLive) / double(visibleCells) : 0;
    state.counters["visible_cells"] = double(visibleCells);
    state.counters["card_widgets_made"] = double(made);
    window.remove();
  }
  state.counters["frames"] = double(frames);
  state.counters["p95_frame_ms"] = p95;
  state.counters["p95_ratio(goal<=1)"] = p95 / 16.7;
  state.counters["live_cards_per_visible(goal<=2)"] = liveRatio;
}
BENCHMARK(BM_GridOf5000ScrolledTopToBottom)->Iterations(1)->Unit(benchmark::kMillisecond);

// Lets 30 libraries share one connection and one catalog, then counts how often the search check
// reads the manifest and the connection. Reading them once per library would show as 30.
void BM_SearchOverThirtyLibrariesOnOneAddon(benchmark::State& state) {
  ensureGtk();
  Stack stack(30, 10, 0, false);
  size_t manifests = 0, connections = 0, found = 0;
  for (auto _ : state) {
    // Both caches are emptied in each iteration; otherwise later runs could be answered from
    // memory and report no reads.
    QueryClient::instance().clear();
    StremioConnectionService::manifestCache().clear();
    StremioConnectionService::setManifestCacheDirectory("");
    stack.addon.clearRequests();
    stack.server.clearRequests();
    SearchState search(stack.source);
    search.loadLibrariesWhichSupportSearch();
    pumpUntil([&] { return !search.checking(); }, 20000);
    manifests = stack.addon.count("/manifest.json");
    connections = 0;
    // Matches reads of this one record by its id in the path; a list request for the collection
    // does not contain the id and is not counted.
    for (const auto& r : stack.server.requests())
      if (r.path.find("/records/" + stack.connectionId) != std::string::npos) ++connections;
    // Stays 0 when the search has no library result. Read it beside the other counters, since few
    // reads mean little if nothing was found.
    found = search.libraries() ? search.libraries()->data.size() : 0;
  }
  state.counters["libraries_found"] = double(found);
  state.counters["manifest_reads(goal<=1)"] = double(manifests);
  state.counters["connection_reads(goal<=1)"] = double(connections);
}
BENCHMARK(BM_SearchOverThirtyLibrariesOnOneAddon)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

KORVEL_BENCHMARK_MAIN()
