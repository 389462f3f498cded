// Reading a catalog page into records against a simdjson DOM parse of the same bytes (the reader
// is built on simdjson), side by side in one run. The counter "ratio" is read / simdjson parse;
// goal <= 1.5. "nlohmann_ratio" is read / nlohmann's tree parse, and "tree_ratio" nlohmann's parse
// followed by reading the tree, against the simdjson parse, for comparison.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <chrono>
#include <string>

#include "bench/bench_main.h"
#include "app/features/connection/types/strmio_meta.h"
#include "platform/json/json_document.h"

using namespace korvel;

namespace {

// 100 metas shaped like a metadata add-on's: series with episodes, cast, credits and links.
std::string catalogPage() {
  Json metas = Json::array();
  for (int i = 0; i < 100; ++i) {
    // The step keeps the ids distinct and seven digits long: i = 0 gives tt1000000 and i = 99
    // gives tt1783981.
    std::string id = "tt" + std::to_string(1000000 + i * 7919);
    Json videos = Json::array();
    for (int e = 1; e <= 8; ++e) {
      // With e from 1 to 8 the month runs from 2 to 9 and the day from 11 to 18, so the fixed "0"
      // and "1" in front still make real dates: episode 8 airs on 2019-09-18. The tvdb_id stays
      // unique because e never reaches 10: i = 1, e = 1 gives 7000011.
      videos.push_back({{"id", id + ":1:" + std::to_string(e)},
                        {"name", "Episode " + std::to_string(e)},
                        {"title", "Episode " + std::to_string(e)},
                        {"season", 1},
                        {"number", e},
                        {"episode", e},
                        {"firstAired", "2019-0" + std::to_string(1 + e % 9) + "-1" + std::to_string(e % 10) + "T02:00:00.000Z"},
                        {"released", "2019-0" + std::to_string(1 + e % 9) + "-1" + std::to_string(e % 10) + "T02:00:00.000Z"},
                        {"tvdb_id", 7000000 + i * 10 + e},
                        {"overview", "In which the crew faces a choice that changes everything, episode " + std::to_string(e) + "."},
                        {"thumbnail", "https://episodes.example.org/" + id + "/" + std::to_string(e) + "/w780.jpg"}});
    }
    // Each person goes in twice, as a plain string in cast and as an object in credits. Credit ids
    // don't overlap between series: the first ends at 10005 and the second starts at 10006.
    Json cast = Json::array(), credits = Json::array();
    for (int c = 0; c < 6; ++c) {
      std::string person = "Actor Number" + std::to_string(c) + " Surname" + std::to_string(i);
      cast.push_back(person);
      credits.push_back({{"character", "Character " + std::to_string(c)},
                         {"name", person},
                         {"profile_path", "/p" + std::to_string(i * 31 + c) + "kmP58hgrwGC3wCjxhnm.jpg"},
                         {"id", 10000 + i * 6 + c}});
    }
    metas.push_back({
        {"id", id}, {"imdb_id", id}, {"type", "series"}, {"name", "A Series Called " + std::to_string(i)},
        {"poster", "https://images.example.org/poster/medium/" + id + "/img"},
        {"background", "https://images.example.org/background/medium/" + id + "/img"},
        {"logo", "https://images.example.org/logo/medium/" + id + "/img"},
        {"description", "A long-running drama about people, places and the choices that bind them; "
                        "season after season the stakes grow, and so does the cast."},
        {"releaseInfo", "2019–"}, {"runtime", "52 min"}, {"imdbRating", "8." + std::to_string(i % 10)},
        {"year", "2019–"}, {"genre", {"Drama", "Crime", "Thriller"}}, {"genres", {"Drama", "Crime", "Thriller"}},
        {"cast", cast}, {"director", {"Some Director"}}, {"writer", {"Some Writer", "Another Writer"}},
        {"country", "United Kingdom"}, {"awards", "Nominated for 3 awards."}, {"status", "Continuing"},
        {"moviedb_id", 90000 + i}, {"tvdb_id", 350000 + i}, {"popularity", 12.5 + i},
        {"popularities", {{"moviedb", 12.5 + i}, {"stremio", 0.7}, {"trakt", 31}}},
        {"slug", "series/a-series-called-" + std::to_string(i)}, {"language", "en"},
        {"released", "2019-01-10T00:00:00.000Z"},
        {"trailers", {{{"source", "dQw4w9WgXcQ"}, {"type", "Trailer"}}}},
        {"trailerStreams", {{{"title", "Official Trailer"}, {"ytId", "dQw4w9WgXcQ"}}}},
        {"links", {{{"name", "8.1"}, {"category", "imdb"}, {"url", "https://imdb.com/title/" + id}},
                   {{"name", "Drama"}, {"category", "Genres"}, {"url", "stremio:///discover/genre/Drama"}},
                   {{"name", "Crime"}, {"category", "Genres"}, {"url", "stremio:///discover/genre/Crime"}},
                   {{"name", "Actor Number0"}, {"category", "Cast"}, {"url", "stremio:///search?search=Actor"}}}},
        {"behaviorHints", {{"defaultVideoId", nullptr}, {"hasScheduledVideos", true}}},
        {"credits_cast", credits}, {"videos", videos}});
  }
  // Without an indent argument dump() puts no whitespace between tokens, so the parsers are timed
  // on compact JSON.
  return Json({{"metas", metas}, {"hasMore", true}, {"cacheMaxAge", 3600}}).dump();
}

// Each pass runs the four timed stretches once and adds each to its own total; the ratios come
// from those totals. The time the framework prints for a pass covers both lambdas together, so it
// is not the cost of reading.
void BM_CatalogPageReadVsParse(benchmark::State& state) {
  const std::string bytes = catalogPage();
  using Clock = std::chrono::steady_clock;
  // The braces zero the totals; a default-initialized duration would hold an indeterminate count.
  Clock::duration parseTime{}, readTime{}, nlohmannTime{}, treeReadTime{};
  // One parser kept for every parse, as the reader keeps one per thread.
  simdjson::dom::parser parser;
  auto parseOnce = [&] {
    auto t0 = Clock::now();
    simdjson::dom::element document;
    // A std::string promises no simdjson padding, so parse() with its default arguments first
    // copies the bytes into the parser's own padded buffer, and that copy is in the measured time.
    // The element points into the parser and is valid only until its next parse.
    if (parser.parse(bytes.data(), bytes.size()).get(document) != simdjson::SUCCESS) std::abort();
    benchmark::DoNotOptimize(document);
    parseTime += Clock::now() - t0;
    auto t1 = Clock::now();
    {
      // The tree is dropped inside the timing, as the reader drops its own.
      Json raw = Json::parse(bytes);
      benchmark::DoNotOptimize(raw);
    }
    nlohmannTime += Clock::now() - t1;
  };
  auto readOnce = [&] {
    auto t0 = Clock::now();
    // page outlives the clock read below, so freeing its records is not counted in readTime.
    StrmioMeta page = StrmioMeta::fromText(bytes);
    readTime += Clock::now() - t0;
    benchmark::DoNotOptimize(page);
    auto t1 = Clock::now();
    // A tree returned by value is a temporary that dies at the end of this statement, so freeing
    // it falls inside treeReadTime; viaTree is freed later, outside it.
    StrmioMeta viaTree = StrmioMeta::fromJson(parseJsonDocument(bytes));
    treeReadTime += Clock::now() - t1;
    benchmark::DoNotOptimize(viaTree);
  };
  bool parseFirst = true;
  for (auto _ : state) {
    // Alternating the order keeps either side from inheriting the other's warm or cold heap.
    if (parseFirst) {
      parseOnce();
      readOnce();
    } else {
      readOnce();
      parseOnce();
    }
    parseFirst = !parseFirst;
  }
  // Both counts are in the same clock ticks, so the unit cancels. The casts keep the fraction: 3
  // over 2 in integers would report 1 instead of 1.5.
  state.counters["ratio"] = double(readTime.count()) / double(parseTime.count());
  state.counters["goal"] = 1.5;
  state.counters["nlohmann_ratio"] = double(readTime.count()) / double(nlohmannTime.count());
  state.counters["tree_ratio"] = double(treeReadTime.count()) / double(parseTime.count());
  state.counters["simdjson_parse_ms"] = std::chrono::duration<double, std::milli>(parseTime).count() / state.iterations();
  state.counters["read_ms"] = std::chrono::duration<double, std::milli>(readTime).count() / state.iterations();
  // The framework divides this by its own time for the loop, which includes all four stretches, so
  // the bytes per second it prints are below the reader's own rate.
  state.SetBytesProcessed(int64_t(bytes.size()) * state.iterations());
}
// To reach three seconds the framework may call the function again with more iterations; the
// totals are locals, so each call starts them from zero.
BENCHMARK(BM_CatalogPageReadVsParse)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

KORVEL_BENCHMARK_MAIN()
