// The browsing screens on loopback stand-ins. Each prints its figure and its ratio to the goal:
//  - home, 10 libraries x 50 posters, 50 ms per image, cold cache: time until every visible poster
//    is drawn, against one catalog round trip plus one image's own download (goal <= 1.3), the
//    image requests per unique visible poster (goal 1), and a warm start's image requests (goal 0);
//  - resident memory with that home tab shown (goal <= 200 MB);
//  - a grid over 5,000 items scrolled top to bottom at a steady speed: live card widgets per
//    visible cell (goal <= 2) and the 95th-percentile frame time (goal <= 16.7 ms);
//  - a search over 30 libraries on one add-on: manifest and connection reads (goal <= 1 each).
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <algorithm>
#include <set>
#include <cstdio>
#include <fstream>
#include <memory>
#include <unistd.h>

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

// Measures a floor first, then in each iteration shows the home tab twice: once with cold caches,
// timed until every visible poster is drawn, and once over the disk cache the first showing
// filled, where only image requests are counted.
void BM_HomeTenLibrariesColdPosters(benchmark::State& state) {
  ensureGtk();
  // Sixty items against a page size of 50, so one page does not exhaust a catalog.
  Stack stack(10, 60, 50);
  gchar* dir = g_dir_make_tmp("korvel-bench-images-XXXXXX", nullptr);
  // The floor: one catalog round trip, then one image's own download.
  double catalogMs = 0;
  {
    auto libraries = blockOn(stack.source->getLibraries());
    auto conn = blockOn(stack.source->connectionByIdRaw(stack.connectionId));
    auto service = stack.source->connectionById(conn);
    blockOn(service->getItems(libraries.data[0], {}, 0));  // warm sockets
    double t0 = nowMs();
    // Times a different library from the warm-up call, so the request is for a catalog that has
    // not been fetched yet while the sockets are already open.
    blockOn(service->getItems(libraries.data[1], {}, 0));
    catalogMs = nowMs() - t0;
  }
  // The stand-in draws each poster on first request, on this same loop: draw them all now.
  for (auto& c : stack.catalogs)
    for (int n = 1; n <= 60; ++n) blockOn(HttpClient::shared().get(c->posterUrl(n)));
  // The 50 is the poster latency given to Stack above, and the two must change together. A 10 ms
  // catalog trip makes the floor 60 ms, and a page drawn in 75 ms then scores 1.25.
  double floorMs = catalogMs + 50;
  double totalMs = 0, worstRatio = 0, rss = 0;
  size_t visible = 0, requests = 0, unique = 0, warmRequests = 0;
  double librariesMs = 0, cardsMs = 0;
  int runs = 0;
  for (auto _ : state) {
    // Three things make the iteration cold: the query cache and the manifest cache are emptied,
    // and the image loader gets a directory that no earlier run has used.
    QueryClient::instance().clear();
    StremioConnectionService::manifestCache().clear();
    std::string cache = std::string(dir) + "/run" + std::to_string(runs);
    ImageLoaderOptions o;
    o.cacheDir = cache;
    auto loader = std::make_unique<ImageLoader>(o);
    // Drops the requests made by the floor measurement or by the previous run, so the counts below
    // belong to this page alone.
    stack.addon.clearRequests();
    Gtk::Window window;
    window.set_default_size(1280, 720);
    // The clock starts before the page is constructed, so building the widgets is part of the
    // measured time.
    double t0 = nowMs();
    fprintf(stderr, "START %.1f\n", (g_get_monotonic_time()/100%1000000)/10.0);
    auto page = std::make_unique<HomeTabPage>(stack.source, std::nullopt, false, std::nullopt, *loader);
    window.add(*page);
    page->show();
    window.show();
    pumpUntil([&] { return page->state().value().hasData(); }, 20000);
    librariesMs += nowMs() - t0;
    fprintf(stderr, "LIBS %.1f\n", (g_get_monotonic_time()/100%1000000)/10.0);
    // Waits for the first card to be laid out inside the window, whether or not its picture has
    // arrived.
    pumpUntil([&] { return visiblePosters(window, *page).first > 0; }, 20000);
    cardsMs += nowMs() - t0;
    fprintf(stderr, "CARDS %.1f\n", (g_get_monotonic_time()/100%1000000)/10.0);
    pumpUntil(
        [&] {
          auto [v, d] = visiblePosters(window, *page);
          static size_t lastD = 0; if (d != lastD) { lastD = d; fprintf(stderr, "DRAWN %zu/%zu %.1f\n", d, v, (g_get_monotonic_time()/100%1000000)/10.0); }
          // Without `v > 0` a page that has no cards yet would satisfy 0 == 0 and stop the clock
          // at once.
          return v > 0 && v == d;
        },
        20000);
    double ms = nowMs() - t0;
    fprintf(stderr, "DONE %.1f\n", (g_get_monotonic_time()/100%1000000)/10.0);
    totalMs += ms;
    worstRatio = std::max(worstRatio, ms / floorMs);
    visible = visiblePosters(window, *page).first;
    // Read before the warm start, which clears the same request log. These counts are those of the
    // last run, whereas `rss` and `worstRatio` keep the highest value over the runs.
    requests = stack.imageRequests();
    unique = stack.uniquePosters();
    rss = std::max(rss, residentMb());
    // The page leaves the window before it is destroyed, and the loader goes last because the page
    // was given a reference to it.
    window.remove();
    page.reset();
    loader.reset();
    // Warm start: a new loader over the same disk cache.
    QueryClient::instance().clear();
    ImageLoader warm(o);
    // From here on, a logged poster request means the warm page did not get that picture from
    // disk.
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
    // The condition is never true, so this simply runs the main loop for the given time. `warm` is
    // still alive meanwhile, which lets image work already queued finish against a live loader.
    pumpUntil([] { return false; }, 100);
    ++runs;
  }
  state.counters["visible_posters"] = double(visible);
  state.counters["drawn_ms"] = totalMs / runs;
  state.counters["floor_ms"] = floorMs;
  state.counters["ratio_to_floor(goal<=1.3)"] = totalMs / runs / floorMs;
  state.counters["worst_ratio"] = worstRatio;
  state.counters["libraries_read_ms"] = librariesMs / runs;
  state.counters["first_cards_ms"] = cardsMs / runs;
  state.counters["image_requests"] = double(requests);
  state.counters["requests_per_unique_poster(goal=1)"] = unique ? double(requests) / double(unique) : 0;
  state.counters["warm_image_requests(goal=0)"] = double(warmRequests);
  state.counters["resident_MB(goal<=200)"] = rss;
  state.counters["resident_ratio"] = rss / 200.0;
}
// The time the library itself reports covers the whole loop body, warm start and teardown
// included; `drawn_ms` is the figure for the cold page.
BENCHMARK(BM_HomeTenLibrariesColdPosters)->Iterations(3)->Unit(benchmark::kMillisecond);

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

BENCHMARK_MAIN();
