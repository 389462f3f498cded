#include "peers/demo_addon/demo_catalog.h"

#include <gio/gio.h>
#include <glib.h>

#include <algorithm>

#include "peers/demo_addon/demo_media.h"

namespace korvel::peers {

namespace {

using nlohmann::json;

// One hand-written item. Its id is also the file name of its poster and background, so it must be
// unique, and it needs the "kd" prefix the manifest announces.
struct DemoItem {
  const char* id;
  const char* type;
  const char* name;
  const char* genre;
  int year;
  const char* rating;
  const char* description;
  unsigned colour;
  // 0 marks a film: metaFor then leaves out the episode list and gives the short runtime.
  int seasons;   // series only
  int episodes;  // per season
};

// Rows are listed in the catalogs in this order. The genre must be spelled as in kGenres, since
// the filter compares exactly.
const DemoItem kItems[] = {
    {"kdm1", "movie", "Test Pattern", "Sci-Fi", 2021, "7.4", "A test card waits for a signal that never comes.", 0x3a6ea5, 0, 0},
    {"kdm2", "movie", "The Colour Bars", "Drama", 2019, "6.8", "Seven bars, one family, no compromise.", 0xa53a3a, 0, 0},
    {"kdm3", "movie", "A Sine of Things", "Comedy", 2020, "7.1", "A 440 Hz tone learns to sing in tune.", 0x3aa55c, 0, 0},
    {"kdm4", "movie", "Signal Lost", "Sci-Fi", 2022, "6.2", "Somewhere between frames, a pixel goes missing.", 0x6a3aa5, 0, 0},
    {"kdm5", "movie", "Quiet Frames", "Drama", 2018, "8.0", "Twenty-five frames a second, and every one counts.", 0xa5883a, 0, 0},
    {"kdm6", "movie", "Loop Forever", "Comedy", 2023, "5.9", "The same eight seconds, again and again.", 0x3aa5a1, 0, 0},
    {"kdm7", "movie", "Caf\u00e9 M\u00fcller Nights", "Drama", 2017, "7.7", "Late evenings in a caf\u00e9 that only shows test cards.", 0x8c5a3a, 0, 0},
    {"kdm8", "movie", "Zero Gravity Test", "Sci-Fi", 2024, "6.5", "The bars float. The tone holds.", 0x2a4a7a, 0, 0},
    {"kds1", "series", "Demo Show", "Drama", 2021, "8.3", "A show about the making of a show.", 0x7a2a5a, 2, 3},
    {"kds2", "series", "Pattern Files", "Sci-Fi", 2022, "7.9", "Investigators of unexplained test patterns.", 0x2a7a5a, 1, 4},
    {"kds3", "series", "The Long Signal", "Drama", 2010, "8.1", "Fourteen seasons of one very patient broadcast.", 0x5a5a2a, 14, 6},
};

// Serves both as the manifest's filter options and as the table generatedItem indexes by number,
// so adding or moving a genre changes the genre of generated films.
const std::vector<std::string> kGenres = {"Comedy", "Drama", "Sci-Fi"};

// The generated catalogs: ids "kdg<catalog letter><number>", e.g. kdga17.
struct Generated {
  const char* catalog;
  const char* name;
  // The fourth character of an id, which tells generatedItem the catalog; two catalogs cannot
  // share one.
  char letter;
  int count;
};
// Numbers run from 1 to the count. At 50 a page, the 120 shorts make pages of 50, 50 and 20.
const Generated kGenerated[] = {{"demo-shorts", "Shorts", 's', 120}, {"demo-archive", "Archive", 'a', 5000}};
constexpr unsigned kPosterLatencyMs = 60;

// Has to keep at least 16 entries, as generatedItem takes its indexes modulo 16.
const char* const kWords[] = {"Amber", "Echo", "Velvet", "Static", "Harbor", "Neon", "Quartz", "Lantern",
                              "Silent", "Copper", "Orbit", "Meadow", "Cipher", "Drift", "Ember", "Frost"};

// An empty rating means the film has none, and metaFor then leaves the field out.
struct GeneratedItem {
  std::string id, name, genre, rating;
  int year = 0;
  unsigned colour = 0;
  bool poster = true;
  bool webp = false;
};

// Derives a film from its id alone, or gives nothing for an id outside the generated catalogs. For
// "kdga17", n is 17: the words are 17 % 16 = 1 and (1 + 51) % 16 = 4, making "Echo Harbor 17"; the
// genre is 17 % 3 = 2, "Sci-Fi"; the year is 2007; the rating is 4 + 2 and 7, "6.7"; it has a
// poster, and as 17 is odd, a PNG one.
std::optional<GeneratedItem> generatedItem(const std::string& id) {
  // Five characters are the least that hold the prefix, the letter and one digit, which also makes
  // id[3] and the offset 4 below valid.
  if (id.size() < 5 || id.compare(0, 3, "kdg") != 0) return std::nullopt;
  for (const auto& g : kGenerated) {
    if (id[3] != g.letter) continue;
    char* end = nullptr;
    long n = std::strtol(id.c_str() + 4, &end, 10);
    // Text after the number is refused, as in "kdga17:1:1", and so is a number past the count, as
    // in "kdgs121".
    if (*end || n < 1 || n > g.count) return std::nullopt;
    GeneratedItem item;
    item.id = id;
    item.name = std::string(kWords[n % 16]) + " " + kWords[(n / 16 + 3 * n) % 16] + " " + std::to_string(n);
    item.genre = kGenres[size_t(n) % kGenres.size()];
    item.year = 1990 + int(n % 35);
    // Every seventh has no rating, every thirteenth no poster: cards show both cases.
    if (n % 7) item.rating = std::to_string(4 + n % 5) + "." + std::to_string(n % 10);
    item.poster = n % 13 != 0;
    item.webp = n % 2 == 0;
    // The multiplication scatters neighbouring numbers over different colours. The mask keeps each
    // byte at 0x9f or below, so adding 0x20 gives 0x20 to 0xbf without a carry into the next byte:
    // never quite black or white.
    item.colour = 0x202020u + (unsigned(n * 2654435761u) & 0x9f9f9fu);
    return item;
  }
  return std::nullopt;
}

// A malformed escape makes GLib return null, and the text is then used as it came. A "+" stays a
// plus; only percent escapes are decoded.
std::string unescape(const std::string& s) {
  gchar* out = g_uri_unescape_string(s.c_str(), nullptr);
  std::string r = out ? out : s;
  g_free(out);
  return r;
}

// Empty parts are kept, and even an empty string gives one part, so callers may read element 0
// without a check.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

// Lowercases by Unicode rather than by byte, so a search for "CAFÉ" finds "Café Müller Nights".
// Both sides of the comparison have to go through it.
std::string lower(const std::string& s) {
  gchar* l = g_utf8_strdown(s.c_str(), -1);
  std::string r = l;
  g_free(l);
  return r;
}

// The pointer leads into the static table, so it stays valid and nobody frees it.
const DemoItem* findItem(const std::string& id) {
  for (const auto& item : kItems)
    if (id == item.id) return &item;
  return nullptr;
}

// Each season falls a year after the one before, and episodes move on by a month. For a show of
// 2021, season 2, episode 3 gives 2022-03-22. The day stays within 1 to 28, so it exists in any
// month, and the month wraps after 12 episodes.
std::string episodeDate(int year, int season, int episode) {
  char buf[32];
  g_snprintf(buf, sizeof buf, "%04d-%02d-%02dT20:00:00.000Z", year + season - 1, 1 + (episode - 1) % 12,
             1 + (episode * 7) % 28);
  return buf;
}

}  // namespace

namespace {
// Compresses in a single call, with no loop to grow the buffer, so it suits short texts like the
// one below: the 256 spare bytes leave room for the gzip header and trailer.
std::string gzipText(const std::string& text) {
  GZlibCompressor* gz = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 9);
  std::string out(text.size() + 256, '\0');
  gsize read = 0, written = 0;
  g_converter_convert(G_CONVERTER(gz), text.data(), text.size(), out.data(), out.size(), G_CONVERTER_INPUT_AT_END, &read,
                      &written, nullptr);
  g_object_unref(gz);
  out.resize(written);
  return out;
}
}  // namespace

DemoCatalog::DemoCatalog(AddonStandIn& server, std::vector<std::string> videos, std::optional<DemoTorrent> torrent)
    : _server(server), _videos(std::move(videos)), _torrent(std::move(torrent)) {
  _server.setManifest(manifest());
  _server.reply("/subs/eng.srt", Reply{.body = "1\n00:00:00,500 --> 00:00:07,500\nSubtitles from the demo add-on\n",
                                       .contentType = "application/x-subrip"});
  _server.reply("/subs/fre.vtt.gz", Reply{.body = gzipText("WEBVTT\n\n00:00:00.500 --> 00:00:07.500\nSous-titres de d\u00e9mo\n"),
                                          .contentType = "application/gzip"});
  // These pictures are drawn once at start-up, two per item, under the paths metaFor puts in
  // "poster" and "background". Generated posters are too many for that and are drawn on request.
  for (const auto& item : kItems) {
    _server.reply(std::string("/poster/") + item.id + ".png",
                  Reply{200, renderPoster(item.name, 300, 450, item.colour), "image/png"});
    _server.reply(std::string("/background/") + item.id + ".png",
                  Reply{200, renderPoster(item.name, 1280, 720, item.colour), "image/png"});
  }
  // The URL carries the base name alone, which handle works out in the same way. Videos from
  // different folders therefore need different file names.
  for (const auto& path : _videos) {
    gchar* base = g_path_get_basename(path.c_str());
    _server.serveFile(std::string("/media/") + base, path, "video/mp4");
    g_free(base);
  }
  // Poster paths end here even when generatedPoster has nothing for them; they never go on to
  // handle.
  _server.setFallback([this](const SeenRequest& r) {
    if (r.path.compare(0, 8, "/poster/") == 0) return generatedPoster(r.path);
    return handle(r);
  });
}

// Draws a poster at its first request and keeps it in _posters under its path. "/poster/" is 8
// characters long, so "/poster/kdga18.webp" gives the id "kdga18".
std::optional<Reply> DemoCatalog::generatedPoster(const std::string& path) const {
  auto dot = path.rfind('.');
  if (dot == std::string::npos || dot < 8) return std::nullopt;
  auto item = generatedItem(path.substr(8, dot - 8));
  if (!item || !item->poster) return std::nullopt;
  std::string ext = path.substr(dot + 1);
  // Each film has its poster in one format: even numbers in WebP, odd ones in PNG.
  // "/poster/kdga18.png" therefore finds nothing.
  if (ext != (item->webp ? "webp" : "png")) return std::nullopt;
  auto& bytes = _posters[path];
  if (bytes.empty()) {
    bytes = renderPoster(item->name, 300, 450, item->colour);
    if (item->webp) bytes = convertPicture(bytes, "webp");
  }
  return Reply{200, bytes, item->webp ? "image/webp" : "image/png", kPosterLatencyMs};
}

// The catalog ids have to match those handle knows: the two fixed ones by name, the others through
// kGenerated. The "kd" prefix covers the "kdm", "kds" and "kdg" ids alike.
nlohmann::json DemoCatalog::manifest() {
  json genre = {{"name", "genre"}, {"options", kGenres}};
  return json{
      {"id", "org.korvel.demo"},
      {"version", "1.0.0"},
      {"name", "Korvel Demo"},
      {"description", "Generated films and series for trying Korvel out"},
      {"types", {"movie", "series"}},
      {"idPrefixes", {"kd"}},
      {"catalogs",
       {{{"type", "movie"}, {"id", "demo-movies"}, {"name", "Demo Movies"},
         {"extra", {genre, {{"name", "search"}}, {{"name", "skip"}}}}},
        {{"type", "series"}, {"id", "demo-series"}, {"name", "Demo Series"},
         {"extra", {genre, {{"name", "search"}}, {{"name", "skip"}}}}},
        {{"type", "movie"}, {"id", "demo-shorts"}, {"name", "Shorts"},
         {"extra", {genre, {{"name", "search"}}, {{"name", "skip"}}}}},
        {{"type", "movie"}, {"id", "demo-archive"}, {"name", "Archive"},
         {"extra", {genre, {{"name", "search"}}, {{"name", "skip"}}}}}}},
      {"resources", {"catalog", "meta", {{"name", "stream"}, {"types", {"movie", "series"}}, {"idPrefixes", {"kd"}}},
                     {{"name", "subtitles"}, {"types", {"movie", "series"}}, {"idPrefixes", {"kd"}}}}},
  };
}

// Gives the short form for a catalog row or, with full, the form for a detail page. The result is
// null when the id is unknown or belongs to another type, such as "kdm1" asked for as a series;
// handle turns that into a 404.
nlohmann::json DemoCatalog::metaFor(const std::string& type, const std::string& id, bool full) const {
  if (auto g = generatedItem(id)) {
    if (type != "movie") return nullptr;
    std::string base = _server.baseUrl();
    json meta = {{"id", g->id}, {"type", "movie"}, {"name", g->name}, {"genres", {g->genre}},
                 {"releaseInfo", std::to_string(g->year)},
                 {"description", g->name + ", a generated film of the demo archive."}};
    // Picks the extension by the same flag generatedPoster checks. A film without a poster, such
    // as number 13, has no "poster" field at all.
    if (g->poster) meta["poster"] = base + "/poster/" + g->id + (g->webp ? ".webp" : ".png");
    if (!g->rating.empty()) meta["imdbRating"] = g->rating;
    if (full) meta["year"] = std::to_string(g->year);
    return meta;
  }
  const DemoItem* item = findItem(id);
  if (!item || type != item->type) return nullptr;
  std::string base = _server.baseUrl();
  json meta = {
      {"id", item->id},
      {"type", item->type},
      {"name", item->name},
      {"poster", base + "/poster/" + item->id + ".png"},
      {"genres", {item->genre}},
      {"imdbRating", item->rating},
      {"releaseInfo", std::to_string(item->year)},
      {"description", item->description},
  };
  if (!full) return meta;
  meta["background"] = base + "/background/" + item->id + ".png";
  meta["year"] = std::to_string(item->year);
  meta["runtime"] = item->seasons ? "1 min" : "8 s";
  meta["cast"] = {"Ada Pattern", "Bo Sine"};
  meta["director"] = {"C. Bars"};
  meta["genre"] = {item->genre, "Demo"};
  meta["country"] = "Testland";
  meta["language"] = "English";
  // One picture by a TMDB-style path, one by a full URL, one without any.
  meta["credits_cast"] = {
      {{"character", "The Signal"}, {"name", "Ada Pattern"}, {"profile_path", "/ada-pattern.jpg"}, {"id", 1}},
      {{"character", "The Tone"}, {"name", "Bo Sine"}, {"profile_path", base + "/poster/" + item->id + ".png"}, {"id", 2}},
      {{"character", "Static"}, {"name", "Dee Noise"}, {"id", 3}},
  };
  meta["credits_crew"] = {
      {{"department", "Directing"}, {"job", "Director"}, {"name", "C. Bars"}, {"id", 4}},
      {{"department", "Sound"}, {"job", "Composer"}, {"name", "E. Hertz"}, {"profile_path", "/e-hertz.jpg"}, {"id", 5}},
  };
  meta["trailerStreams"] = {{{"title", "Official Trailer"}, {"ytId", "dQw4w9WgXcQ"}},
                            {{"title", "Teaser"}, {"ytId", "aqz-KE-bpKQ"}}};
  meta["released"] = std::to_string(item->year) + "-03-01T00:00:00.000Z";
  if (item->seasons) {
    // A special comes first, without a picture or a date, so the page opens on the first season.
    json videos = json::array();
    // The special also lacks a title and a name, so a client has to label it from its numbers.
    videos.push_back({{"id", std::string(item->id) + ":0:1"}, {"season", 0}, {"episode", 1}, {"number", 1},
                      {"overview", "Behind the bars: how the demo was made."}});
    for (int s = 1; s <= item->seasons; ++s) {
      for (int e = 1; e <= item->episodes; ++e) {
        // "kds1:2:3" is season 2, episode 3 of "kds1". The stream branch of handle cuts the series
        // id off again at the first ":".
        std::string vid = std::string(item->id) + ":" + std::to_string(s) + ":" + std::to_string(e);
        videos.push_back({{"id", vid},
                          {"title", "Episode " + std::to_string(e)},
                          {"season", s},
                          {"episode", e},
                          {"number", e},
                          {"released", episodeDate(item->year, s, e)},
                          {"overview", std::string(item->name) + ", season " + std::to_string(s) + ", episode " +
                                           std::to_string(e) + "."},
                          {"thumbnail", base + "/background/" + item->id + ".png"}});
        // The second episode of a season has a "name" beside its "title", for example "Demo Show:
        // the first turn", so a client meets both fields together.
        if (e == 2) videos.back()["name"] = std::string(item->name) + ": the " + (s == 1 ? "first" : "next") + " turn";
      }
    }
    // Holds the special and the regular episodes: for "kds1", 1 + 2 * 3 = 7 entries.
    meta["videos"] = videos;
    meta["behaviorHints"] = {{"defaultVideoId", nullptr}, {"hasScheduledVideos", false}};
  }
  return meta;
}

// Answers paths of the form /resource/type/id.json, with an optional fourth part before the ending
// for catalogs and subtitles. Nothing is returned for a path it does not recognise.
std::optional<Reply> DemoCatalog::handle(const SeenRequest& request) const {
  const std::string& path = request.path;
  if (path.size() < 6 || path.compare(path.size() - 5, 5, ".json") != 0) return std::nullopt;
  // Drops the leading "/" and the five characters of ".json", six in all; the size test above
  // keeps that subtraction from wrapping.
  auto parts = split(path.substr(1, path.size() - 6), '/');
  if (parts.size() < 3) return std::nullopt;
  const std::string& resource = parts[0];
  const std::string& type = parts[1];
  // Decoded after the split, so an escaped "/" within an id does not become a separator. The extra
  // values below are likewise decoded after the cut at "&" and "=".
  std::string id = unescape(parts[2]);

  if (resource == "catalog" && parts.size() <= 4) {
    std::string genre, search;
    long skip = 0;
    if (parts.size() == 4) {
      // For "genre=Drama&skip=2" this sets both filters. Pairs without "=" and unknown keys are
      // passed over, and a skip that is negative or not a number counts as 0.
      for (const auto& pair : split(parts[3], '&')) {
        auto eq = pair.find('=');
        if (eq == std::string::npos) continue;
        std::string key = pair.substr(0, eq), value = unescape(pair.substr(eq + 1));
        if (key == "genre") genre = value;
        else if (key == "search") search = lower(value);
        else if (key == "skip") skip = std::max(0L, std::strtol(value.c_str(), nullptr, 10));
      }
    }
    json metas = json::array();
    long index = 0;
    for (const auto& g : kGenerated) {
      if (type != "movie" || id != g.catalog) continue;
      // skip counts films that pass the filters, not ids: with skip=50 the first 50 matches are
      // passed over, whatever their numbers. The loop stops at the first match beyond a full page,
      // so the rest of the archive need not be built.
      for (int n = 1; n <= g.count; ++n) {
        auto item = generatedItem(std::string("kdg") + g.letter + std::to_string(n));
        if (!genre.empty() && genre != item->genre) continue;
        if (!search.empty() && lower(item->name).find(search) == std::string::npos) continue;
        if (index++ < skip) continue;
        if (metas.size() < 50) metas.push_back(metaFor("movie", item->id, false));
        else break;
      }
      return Reply::json({{"metas", metas}, {"hasMore", metas.size() == 50}});
    }
    std::string wanted = type == "movie" ? "demo-movies" : type == "series" ? "demo-series" : "";
    if (id != wanted) return Reply::json({{"metas", json::array()}});
    // Runs to the end even when the page is full, so index ends as the number of matches, which
    // "hasMore" needs. For the 8 films with skip=6, two rows are returned and 8 > 6 + 2 is false:
    // nothing more.
    for (const auto& item : kItems) {
      if (type != item.type) continue;
      if (!genre.empty() && genre != item.genre) continue;
      if (!search.empty() && lower(item.name).find(search) == std::string::npos) continue;
      if (index++ < skip) continue;
      if (metas.size() < 50) metas.push_back(metaFor(item.type, item.id, false));
    }
    return Reply::json({{"metas", metas}, {"hasMore", index > skip + long(metas.size())}});
  }
  // Neither type nor id is looked at, so an unknown item gets the same two tracks.
  if (resource == "subtitles" && parts.size() <= 4) {
    // Two languages for every item, the French one gzipped as add-ons often serve them.
    std::string base = _server.baseUrl();
    return Reply::json({{"subtitles", json::array({{{"id", "demo-eng"}, {"url", base + "/subs/eng.srt"}, {"lang", "eng"}},
                                                   {{"id", "demo-fre"}, {"url", base + "/subs/fre.vtt.gz"}, {"lang", "fre"}}})}});
  }
  if (parts.size() != 3) return std::nullopt;
  if (resource == "meta") {
    json meta = metaFor(type, id, true);
    if (meta.is_null()) return Reply::json({{"err", "not found"}}, 404);
    return Reply::json({{"meta", meta}});
  }
  if (resource == "stream") {
    // An episode id is the series id, the season and the episode, joined by ":".
    std::string itemId = split(id, ':')[0];
    const DemoItem* item = findItem(itemId);
    // Generated ids are films, so asking for one as a series gives an empty list.
    bool generated = generatedItem(itemId) && type == "movie";
    // Returning here when there are no videos also keeps the modulo below from dividing by zero.
    if ((!generated && (!item || type != item->type)) || _videos.empty()) return Reply::json({{"streams", json::array()}});
    std::string base = _server.baseUrl();
    // Hashes the full id, so episodes of one series can start with different files, while the same
    // id keeps its choice as long as the program runs.
    size_t pick = std::hash<std::string>{}(id) % _videos.size();
    json streams = json::array();
    // Lists each video once, starting at the picked one: with three videos and pick 2, the order
    // is 2, 0, 1.
    for (size_t i = 0; i < _videos.size(); ++i) {
      gchar* file = g_path_get_basename(_videos[(pick + i) % _videos.size()].c_str());
      streams.push_back({{"name", "Demo"},
                         {"title", i == 0 ? "640p H.264" : "640p H.264 (alternate " + std::to_string(i) + ")"},
                         {"description", "An 8 second generated test video"},
                         {"url", base + "/media/" + file}});
      g_free(file);
    }
    if (_torrent) {
      // The seeder's torrent, found through its tracker, as add-ons name theirs.
      streams.push_back({{"name", "Demo Torrent"},
                         {"title", "Played through the local torrent engine"},
                         {"infoHash", _torrent->infoHash},
                         {"fileIdx", 0},
                         {"sources", json::array({"tracker:" + _torrent->tracker})},
                         {"behaviorHints", {{"filename", _torrent->fileName}}}});
    } else {
      // Without a seeder the entry still appears, but with a hash alone: no tracker and no file
      // index.
      streams.push_back({{"name", "Demo Torrent"},
                         {"title", "Played through the local torrent engine"},
                         {"infoHash", "0123456789abcdef0123456789abcdef01234567"}});
    }
    // Kinds a client may meet: a URL with a hash (the hash wins), a YouTube id, an outside page.
    gchar* first = g_path_get_basename(_videos[pick].c_str());
    // Reuses the picked video, so the URL half of this entry points at a file the constructor
    // registered.
    streams.push_back({{"name", "Demo Mixed"},
                       {"title", "URL and info hash"},
                       {"url", base + "/media/" + first},
                       {"infoHash", "89abcdef0123456789abcdef0123456789abcdef"}});
    g_free(first);
    streams.push_back({{"name", "Demo YouTube"}, {"title", "On YouTube"}, {"ytId", "dQw4w9WgXcQ"}});
    streams.push_back({{"name", "Demo Web"}, {"title", "On the web"}, {"externalUrl", "https://example.org/watch"}});
    return Reply::json({{"streams", streams}});
  }
  return std::nullopt;
}

}  // namespace korvel::peers
