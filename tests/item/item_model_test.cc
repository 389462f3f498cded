// The item page's pure rules: picture and trailer addresses from add-on text, the episode date,
// the season tabs, the progress ring's value and the item query's key.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "app/features/item/episode_date.h"
#include "app/features/item/item_images.h"
#include "app/features/item/item_query.h"
#include "app/features/item/season_map.h"
#include "app/features/item/url_launcher.h"
#include "platform/core/async.h"
#include "platform/embed/method_channel.h"
#include "platform/http/web_url.h"

using namespace korvel;

namespace {
// West of Greenwich all year (UTC-5), before GLib or the C library read the zone.
const bool zoneSet = [] {
  // In a POSIX TZ string the number counts hours west, so EST5 is UTC-5, and with no summer-time
  // name the offset holds all year.
  setenv("TZ", "EST5", 1);
  tzset();
  return true;
}();

// Holds an environment variable for the length of a scope. The destructor unsets it and does not
// bring back an earlier value, so an inner Env of the same name would leave the outer one's
// variable unset. `name` is a borrowed pointer; the callers pass literals.
struct Env {
  Env(const char* name, const char* value) : name(name) {
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~Env() { unsetenv(name); }
  const char* name;
};

// Builds the id from the numbers as given: video(2, 3) is tt1:2:3, and video(-1, 1) is tt1:-1:1
// with the season left unset.
Video video(int64_t season, int64_t episode, std::optional<std::string> name = std::nullopt) {
  Video v;
  v.id = "tt1:" + std::to_string(season) + ":" + std::to_string(episode);
  if (season >= 0) v.season = season;  // a negative season: none
  v.episode = episode;
  v.name = std::move(name);
  return v;
}
}  // namespace

TEST(ItemImages, AddressesFromAddonTextAreCheckedAndBuilt) {
  Env tmdb("KORVEL_TMDB_IMAGE_BASE", "https://image.tmdb.org/t/p/original/");
  Env thumbs("KORVEL_YOUTUBE_THUMB_HOST", "https://img.youtube.com");
  Env embeds("KORVEL_YOUTUBE_EMBED_HOST", "https://www.youtube-nocookie.com");
  {
    // The block ends this setting before `proxy` sets the same variable for the rest of the test.
    Env noProxy("KORVEL_IMAGE_PROXY", "");
    // The base ends in a slash and the path starts with one; they are joined as they are, so the
    // double slash is expected, here and as %2F%2F below.
    EXPECT_EQ(item_images::profileImage("/abc.jpg"), "https://image.tmdb.org/t/p/original//abc.jpg");
    EXPECT_EQ(item_images::profileImage("https://cdn.example/p.png"), "https://cdn.example/p.png");
    EXPECT_EQ(item_images::trailerThumbnail("aB_9-x"), "https://img.youtube.com/vi/aB_9-x/mqdefault.jpg");
  }
  Env proxy("KORVEL_IMAGE_PROXY", "https://proxy.example/insecure/plain/");
  EXPECT_EQ(item_images::profileImage("/abc.jpg"),
            "https://proxy.example/insecure/plain/https%3A%2F%2Fimage.tmdb.org%2Ft%2Fp%2Foriginal%2F%2Fabc.jpg@webp");
  // The address is encoded like a form value: colon and slash become %3A and %2F, the space
  // becomes a plus, and the tilde stays.
  EXPECT_EQ(item_images::proxied("http://a.b/x y~z"), "https://proxy.example/insecure/plain/http%3A%2F%2Fa.b%2Fx+y~z@webp");
  // A full URL is not proxied.
  EXPECT_EQ(item_images::profileImage("https://cdn.example/p.png"), "https://cdn.example/p.png");
  EXPECT_EQ(item_images::trailerEmbed("dQw4w9WgXcQ"),
            "https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?autoplay=1&color=red&disablekb=1&enablejsapi=1&fs=1");

  struct Case {
    const char* text;
    bool web;
  } urls[] = {
      {"https://a.example/p.jpg", true}, {"HTTP://a.example/p.jpg", true}, {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},    {"ftp://a.example/p.jpg", false}, {"//a.example/p.jpg", false},
      {"data:image/png;base64,AAAA", false}, {"http:///nohost", false},    {"", false},
  };
  for (const auto& c : urls) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isWebUrl(c.text), c.web);
    EXPECT_EQ(item_images::itemImage(std::string(c.text)).has_value(), c.web);
    // A leading slash marks an image path to be put after the base, as with /abc.jpg above, so
    // //a.example/p.jpg is left out of this check.
    if (std::string(c.text).rfind("/", 0) != 0) EXPECT_EQ(item_images::profileImage(std::string(c.text)).has_value(), c.web);
  }
  EXPECT_FALSE(item_images::profileImage(std::nullopt));
  EXPECT_FALSE(item_images::profileImage(std::string()));

  // A slash, question mark or hash in an id would reshape the address built around it:
  // x?autoplay=0 would bring its own query ahead of the fixed one.
  for (const char* bad : {"", "abc/../x", "a b", "x?autoplay=0", "id#frag", "..", "\xc3\xa9t\xc3\xa9"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(item_images::isValidYtId(bad));
    EXPECT_FALSE(item_images::trailerThumbnail(bad));
    EXPECT_FALSE(item_images::trailerEmbed(bad));
  }
}

TEST(ItemImages, TheLauncherHandsOverOnlyWebAddresses) {
  embed::MethodChannel channel("korvel/url_launcher");
  std::vector<std::string> launched;
  channel.setHandler([&](const std::string& method, const nlohmann::json& args) -> Task<nlohmann::json> {
    launched.push_back(method + " " + args["url"].get<std::string>());
    co_return true;
  });
  ChannelUrlLauncher launcher(channel);
  EXPECT_TRUE(blockOn(launcher.launch("https://www.youtube-nocookie.com/embed/x")));
  EXPECT_FALSE(blockOn(launcher.launch("file:///home/u/.ssh/id_rsa")));
  EXPECT_FALSE(blockOn(launcher.launch("vlc://evil")));
  // One entry for three launches: the two refused addresses did not get as far as the channel.
  EXPECT_EQ(launched, std::vector<std::string>{"launch https://www.youtube-nocookie.com/embed/x"});
  // The desktop refusing is a plain "no", not a failure.
  channel.setHandler([](const std::string&, const nlohmann::json&) -> Task<nlohmann::json> {
    throw std::runtime_error("no handler");
    // Never reached, but the co_return makes the lambda a coroutine, so the throw happens inside
    // the Task's body and not in a plain function call.
    co_return nullptr;
  });
  EXPECT_FALSE(blockOn(launcher.launch("https://example.org")));
}

TEST(EpisodeDate, ShowsTheDayOfTheValuesOwnZone) {
  ASSERT_TRUE(zoneSet);
  struct Case {
    const char* iso;
    const char* shown;
  } cases[] = {
      // Midnight UTC is still the evening before here; the date stays the sender's.
      {"2021-03-01T00:00:00Z", "March 01 2021"},
      {"2021-03-01T00:00:00.000Z", "March 01 2021"},
      {"2020-12-31T23:59:59Z", "December 31 2020"},
      // A text without a zone is local time and stays on its day.
      {"2021-03-01T00:00:00", "March 01 2021"},
      {"2019-07-04", "July 04 2019"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iso);
    auto released = DateTime::fromIso8601(c.iso);
    ASSERT_TRUE(released);
    // In the test's zone 2021-03-01T00:00:00Z is 19:00 on February 28, so a conversion to local
    // time would fail the first row.
    EXPECT_EQ(formatEpisodeDate(*released), c.shown);
  }
}

TEST(SeasonRules, TabsAreSortedAndTheFirstTabFollowsTheListOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> videos;
    std::optional<int64_t> initialSeason;
    std::vector<std::string> tabs;
    // An index into the sorted tabs, not a season number. With seasons 0, 1 and 2 listed in that
    // order and no initial season it is 1, the Season 1 tab; an initial season without videos,
    // such as 7, falls back to the same answer.
    int selected;
  } cases[] = {
      {"specials first with seasons after", {{0, 1}, {1, 1}, {1, 2}, {2, 1}}, {}, {"Specials", "Season 1", "Season 2"}, 1},
      {"specials listed after season 1", {{1, 1}, {0, 1}, {1, 2}}, {}, {"Specials", "Season 1"}, 0},
      {"only specials", {{0, 1}, {0, 2}}, {}, {"Specials"}, 0},
      {"seasons out of order", {{3, 1}, {1, 1}, {2, 1}}, {}, {"Season 1", "Season 2", "Season 3"}, 0},
      {"initial season with specials", {{0, 1}, {1, 1}, {2, 1}}, 2, {"Specials", "Season 1", "Season 2"}, 2},
      {"initial season 0", {{0, 1}, {1, 1}}, 0, {"Specials", "Season 1"}, 0},
      {"initial season unknown", {{0, 1}, {1, 1}, {2, 1}}, 7, {"Specials", "Season 1", "Season 2"}, 1},
      {"no videos", {}, {}, {}, 0},
      {"videos of no season after the numbered ones", {{-1, 1}, {1, 1}, {0, 1}, {-1, 2}}, {},
       {"Specials", "Season 1", "Videos"}, 1},
      {"only videos of no season", {{-1, 1}, {-1, 2}}, {}, {"Videos"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Video> videos;
    for (auto [s, e] : c.videos) videos.push_back(video(s, e));
    SeasonMap map = seasonMapOf(videos);
    std::vector<std::string> tabs;
    for (auto s : sortedSeasons(map)) tabs.push_back(seasonTabLabel(s));
    EXPECT_EQ(tabs, c.tabs);
    EXPECT_EQ(initialSeasonTab(map, c.initialSeason), c.selected);
  }
  // Each season keeps its videos in list order; seasons keep their first-seen order.
  SeasonMap map = seasonMapOf({video(2, 3), video(1, 1), video(2, 1), video(1, 2)});
  ASSERT_EQ(map.size(), 2u);
  // The map is a sequence of season and videos pairs, so the index is a position: map[0] is season
  // 2, because video(2, 3) came first.
  EXPECT_EQ(map[0].first, 2);
  EXPECT_EQ(map[0].second[0].id, "tt1:2:3");
  EXPECT_EQ(map[0].second[1].id, "tt1:2:1");
  EXPECT_EQ(map[1].second[1].id, "tt1:1:2");
}

TEST(SeasonRules, VideosOfNoSeasonGoByReleaseThenNumber) {
  auto at = [](const char* id, std::optional<const char*> released, std::optional<int64_t> number) {
    Video v;
    v.id = id;
    if (released) v.released = DateTime::fromIso8601(*released);
    v.number = number;
    return v;
  };
  SeasonMap map = seasonMapOf({at("late", "2024-03-01T00:00:00Z", 1), at("unreleased", std::nullopt, 1),
                               at("early", "2024-01-01T00:00:00Z", 9), at("sameDay2", "2024-02-01T00:00:00Z", 2),
                               at("sameDay1", "2024-02-01T00:00:00Z", 1)});
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map[0].first, kNoSeason);
  std::vector<std::string> ids;
  for (const auto& v : map[0].second) ids.push_back(v.id);
  // Release outranks number, so "early" leads despite its 9. The two of February 1 tie on release
  // and are split by number, and "unreleased" goes last although its number is 1.
  EXPECT_EQ(ids, (std::vector<std::string>{"early", "sameDay1", "sameDay2", "late", "unreleased"}));
}

TEST(SeasonRules, EpisodeTitlesAndRingValues) {
  // The leading number is the first argument, not the episode's own: episode 7 passed with 3 reads
  // "3. Episode 7". An empty name counts as no name.
  EXPECT_EQ(episodeTitle(3, video(1, 7)), "3. Episode 7");
  EXPECT_EQ(episodeTitle(1, video(1, 7, "Pilot")), "1. Pilot");
  EXPECT_EQ(episodeTitle(2, video(1, 7, "")), "2. Episode 7");
  struct Case {
    // `stored` is a percentage and `ring` a fraction from 0 to 1: 45 gives 0.45, and -20 and 250
    // are clamped to 0 and 1. Infinity gives 0, not 1, so values that are not finite are not
    // simply clamped.
    double stored, ring;
  } cases[] = {{45, 0.45}, {0, 0}, {100, 1}, {-20, 0}, {250, 1}, {NAN, 0}, {INFINITY, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_DOUBLE_EQ(ringValue(c.stored), c.ring);
  }
}

TEST(ItemQuery, KeysCarryTheConnectionAndNeverMeet) {
  EXPECT_NE(itemQueryKey("conn1", "movie", "tt1"), itemQueryKey("conn2", "movie", "tt1"));
  EXPECT_EQ(itemQueryKey("conn1", "movie", "tt1"), itemQueryKey("conn1", "movie", "tt1"));
  // Joined parts cannot be shifted into one another.
  EXPECT_NE(itemQueryKey("a", "movie", "b/c"), itemQueryKey("a", "movieb", "c"));
  // Joined with slashes, both would read a/b/movie/c.
  EXPECT_NE(itemQueryKey("a/b", "movie", "c"), itemQueryKey("a", "b/movie", "c"));
}
