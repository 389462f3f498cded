// The stream list on screen over 50 add-on stand-ins × 20 streams whose answers take 10 to 500 ms,
// and the season selector of a 900-episode series. Prints, as counters:
//   first_row_over_fastest_ms  (goal ≤ 50)   time to the first drawn row past the fastest add-on
//   last_row_over_slowest_ms   (goal ≤ 100)  time to the last drawn row past the slowest add-on
//   max_stall_ms               (goal ≤ 16)   the longest gap of a 2 ms main-loop tick while rows arrive
//   first_tab_vs_parse                       time to the selector's first drawn tab over the raw meta parse
//   first_tab_over_bare_vs_parse             the same less what a bare window's first tab takes
#include <benchmark/benchmark.h>
#include <gtkmm.h>

#include <memory>
#include <vector>

#include "bench/bench_main.h"
#include "app/features/connection/stremio_connection_service.h"
#include "app/features/item/ui/season_selector.h"
#include "app/features/item/ui/stream_list_view.h"
#include "peers/addon/addon_stand_in.h"
#include "platform/core/async.h"
#include "platform/json/json_document.h"

using namespace korvel;

namespace {

constexpr int kAddons = 50;
constexpr int kStreams = 20;
constexpr unsigned kFastestMs = 10;
constexpr unsigned kSlowestMs = 500;

void ensureGtk() {
  static bool up = [] {
    setenv("NO_AT_BRIDGE", "1", 1);
    int argc = 0;
    char** argv = nullptr;
    gtk_init(&argc, &argv);
    Gtk::Main::init_gtkmm_internals();
    return true;
  }();
  (void)up;
}

struct Fleet {
  std::vector<std::unique_ptr<peers::AddonStandIn>> addons;
  std::vector<std::string> urls;
  Fleet() {
    for (int i = 0; i < kAddons; ++i) {
      auto addon = std::make_unique<peers::AddonStandIn>();
      unsigned latency = kFastestMs + (kSlowestMs - kFastestMs) * unsigned(i) / (kAddons - 1);
      addon->setManifest({{"id", "bench." + std::to_string(i)}, {"version", "1.0.0"}, {"name", "Bench " + std::to_string(i)},
                          {"types", {"movie"}}, {"resources", {"stream"}}});
      nlohmann::json streams = nlohmann::json::array();
      for (int s = 0; s < kStreams; ++s)
        streams.push_back({{"name", "B" + std::to_string(i)}, {"title", "1080p " + std::to_string(s)},
                           {"description", "A stream of the benchmark"}, {"url", "http://x/" + std::to_string(i) + "/" + std::to_string(s)}});
      addon->replyJson("/stream/movie/tt1.json", {{"streams", streams}}, 200, latency);
      urls.push_back(addon->manifestUrl());
      addons.push_back(std::move(addon));
    }
  }
};

// A library list that holds the one library the list is opened for.
Task<LibraryRecordResponse> oneLibrary() {
  co_return LibraryRecordResponse({LibraryRecord("lib", "1", "Films", {"movie"}, Json::array(), "bench", "stremio_addons")});
}

void BM_StreamListRows(benchmark::State& state) {
  ensureGtk();
  static Fleet fleet;
  double firstOver = 0, lastOver = 0, maxStall = 0;
  size_t rows = 0;
  for (auto _ : state) {
    StremioConfig config;
    config.addons = fleet.urls;
    auto service = std::make_shared<StremioConnectionService>("bench", config);
    // Manifests are cached within a process; fetch them once so the add-ons' latency is the floor.
    blockOn(service->getStreams(Meta("tt1", "movie"), [](const std::vector<StreamList>*, std::exception_ptr) {}, std::nullopt));

    Gtk::Window window;
    window.set_default_size(900, 700);
    Gtk::ScrolledWindow scroller;
    window.add(scroller);
    gint64 start = g_get_monotonic_time(), firstDrawn = 0, lastDrawn = 0;
    size_t appendedRows = 0;
    bool complete = false;
    auto list = std::make_unique<StreamListView>(
        std::make_unique<StreamListState>(service, oneLibrary, "lib", Meta("tt1", "movie", {.name = "Film"}), std::nullopt),
        false);
    gint64 lastTick = 0;
    double stall = 0;
    // Stalls count from the first row on: what the window does to appear first is not the list's.
    list->state().signalAppended().connect([&](size_t) {
      if (!appendedRows) lastTick = g_get_monotonic_time(), stall = 0;
      appendedRows = list->state().streams().size();
    });
    scroller.add(*list);
    window.signal_draw().connect(
        [&](const Cairo::RefPtr<Cairo::Context>&) {
          gint64 now = g_get_monotonic_time();
          if (appendedRows && !firstDrawn) firstDrawn = now;
          if (appendedRows == size_t(kAddons * kStreams) && !lastDrawn) lastDrawn = now;
          return false;
        },
        false);
    window.show_all();
    lastTick = g_get_monotonic_time();
    guint tick = g_timeout_add(2, [](gpointer p) -> gboolean {
      auto* s = static_cast<std::pair<gint64*, double*>*>(p);
      gint64 now = g_get_monotonic_time();
      *s->second = std::max(*s->second, double(now - *s->first) / 1000.0);
      *s->first = now;
      return G_SOURCE_CONTINUE;
    }, new std::pair<gint64*, double*>(&lastTick, &stall));
    pumpUntil([&] { return lastDrawn != 0; }, 20000);
    complete = lastDrawn != 0;
    g_source_remove(tick);
    firstOver += double(firstDrawn - start) / 1000.0 - kFastestMs;
    lastOver += double(lastDrawn - start) / 1000.0 - kSlowestMs;
    maxStall = std::max(maxStall, stall);
    rows = list->shownCount();
    if (!complete) state.SkipWithError("the last row never drew");
    scroller.remove();
    list.reset();
  }
  double n = double(state.iterations());
  state.counters["first_row_over_fastest_ms"] = firstOver / n;
  state.counters["last_row_over_slowest_ms"] = lastOver / n;
  state.counters["max_stall_ms"] = maxStall;
  state.counters["streams_listed"] = double(rows);
}

std::string seriesText(int episodes) {
  nlohmann::json videos = nlohmann::json::array();
  for (int i = 0; i < episodes; ++i) {
    int season = i / 45, episode = i % 45 + 1;
    videos.push_back({{"id", "tt9:" + std::to_string(season) + ":" + std::to_string(episode)}, {"season", season},
                      {"episode", episode}, {"name", "Episode name " + std::to_string(i)},
                      {"released", "2010-01-01T00:00:00.000Z"}, {"overview", "An overview of the episode."},
                      {"thumbnail", "https://img.example/" + std::to_string(i) + ".jpg"}});
  }
  return nlohmann::json{{"meta", {{"id", "tt9"}, {"type", "series"}, {"name", "Long Show"}, {"videos", videos}}}}.dump();
}

// Shows `window` and waits for `widget`'s first frame: the milliseconds from `start` until then.
double msUntilDrawn(Gtk::Window& window, Gtk::Widget& widget, gint64 start) {
  gint64 drawn = 0;
  auto first = widget.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        if (!drawn) drawn = g_get_monotonic_time();
        return false;
      },
      false);
  window.show_all();
  pumpUntil([&] { return drawn != 0; }, 10000);
  first.disconnect();
  return double(drawn - start) / 1000.0;
}

void BM_SeasonSelectorFirstTab(benchmark::State& state) {
  ensureGtk();
  std::string text = seriesText(900);
  double parseMs = 0, tabMs = 0, bareMs = 0;
  for (auto _ : state) {
    {
      // The same window with one bare tab: what drawing a first frame costs at all.
      gint64 start = g_get_monotonic_time();
      Gtk::Window window;
      window.set_default_size(1280, 900);
      Gtk::ToggleButton tab("Season 1");
      window.add(tab);
      bareMs += msUntilDrawn(window, tab, start);
    }
    gint64 t0 = g_get_monotonic_time();
    Meta parsed = Meta::fromJson(parseJsonObject(text).at("meta"));
    gint64 t1 = g_get_monotonic_time();
    parseMs += double(t1 - t0) / 1000.0;

    gint64 start = g_get_monotonic_time();
    Meta item = Meta::fromJson(parseJsonObject(text).at("meta"));
    Gtk::Window window;
    window.set_default_size(1280, 900);
    StremioItemSeasonSelector selector({item, std::nullopt, "lib", nullptr, false}, ItemServices{});
    window.add(selector);
    tabMs += msUntilDrawn(window, *selector.tabs().front(), start);
    window.remove();
  }
  double n = double(state.iterations());
  state.counters["parse_ms"] = parseMs / n;
  state.counters["first_tab_ms"] = tabMs / n;
  state.counters["first_tab_vs_parse"] = tabMs / parseMs;
  state.counters["bare_window_tab_ms"] = bareMs / n;
  state.counters["first_tab_over_bare_vs_parse"] = (tabMs - bareMs) / parseMs;
}

}  // namespace

BENCHMARK(BM_StreamListRows)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeasonSelectorFirstTab)->Iterations(5)->Unit(benchmark::kMillisecond);

KORVEL_BENCHMARK_MAIN()
