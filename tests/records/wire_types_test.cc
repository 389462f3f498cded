// Reading add-on documents as add-ons send them, writing them back in the fixed key orders.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/features/connection/types/internal_manifest_item_config.h"
#include "app/features/connection/types/meta.h"
#include "app/features/connection/types/paginated_result.h"
#include "app/features/connection/types/stremio_config.h"
#include "app/features/connection/types/stremio_manifest.h"
#include "app/features/connection/types/strmio_meta.h"
#include "app/features/connection/types/video.h"
#include "app/features/connection/types/video_stream.h"
#include "platform/json/json_document.h"

using namespace korvel;

namespace {

// Goes straight to the library parser, so its syntax errors are not a FormatError, and the depth
// limit and surrogate mending of parseJsonDocument do not apply. Tests that depend on those use
// fromText or parseJsonObject instead.
Json parse(const std::string& text) { return Json::parse(text); }

// Collects the keys in iteration order, which for an ordered document is the order they are
// written in. Comparing the result with a literal list therefore checks order, missing keys and
// surplus keys at once.
std::vector<std::string> keysOf(const OrderedJson& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The message of the FormatError `read` throws, or "" when it succeeds.
std::string failureOf(const std::function<void()>& read) {
  // Nothing but FormatError is caught. Another exception type leaves this helper and fails the
  // running test, so a reader that let a library exception through would be noticed rather than
  // reported as a message.
  try {
    read();
  } catch (const FormatError& e) {
    return e.what();
  }
  return "";
}

// Holds just "id", "name" and "resources", the keys whose absence makes the manifest reader throw.
// The other manifest keys are left out so that the writer has to supply them as null.
const char* kMinimalManifest = R"({"id":"org.example","name":"Example","resources":["stream"]})";

}  // namespace

// Add-ons may list a resource as a bare name or as an object, and both end up as ResourceObject.
// The last element carries its own types and prefixes to show that they stay with that resource.
TEST(StremioManifestRead, NormalisesResourcesGivenAsNamesOrObjects) {
  auto m = StremioManifest::fromJson(parse(R"({
    "id": "org.example", "name": "Example", "types": ["movie"], "idPrefixes": ["tt"],
    "resources": ["catalog", "meta", {"name": "stream", "types": ["movie"], "idPrefixes": ["tt"]}],
    "behaviorHints": {"configurable": true}
  })"));
  ASSERT_EQ(m.resources.size(), 3u);
  // The manifest's own "types" and "idPrefixes" are not copied down into a resource given by name:
  // the manifest says ["movie"] and ["tt"], yet these members stay empty.
  EXPECT_EQ(m.resources[0], (ResourceObject{"catalog", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(m.resources[1], (ResourceObject{"meta", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(m.resources[2].name, "stream");
  // Comparing the optional with a plain vector also checks presence, since an empty optional is
  // unequal to any value.
  EXPECT_EQ(m.resources[2].types, std::vector<std::string>{"movie"});
  EXPECT_EQ(m.resources[2].idPrefixes, std::vector<std::string>{"tt"});
  EXPECT_FALSE(m.resources[2].idPrefix);
  EXPECT_FALSE(m.catalogs) << "a manifest without catalogs reads with none";
  // The short form is not restored on writing. A resource read from the text "catalog" goes out as
  // an object with its absent members as null.
  EXPECT_EQ(m.toJson()["resources"][0].dump(),
            R"({"name":"catalog","types":null,"idPrefixes":null,"idPrefix":null})");
}

// Unlike a meta, a manifest has no partial result: a wrong kind in an optional key such as "icon"
// or in one list element throws. An explicit null in a required key gives the same message as
// leaving the key out.
TEST(StremioManifestRead, FailsAsAWholeWhenOneKeyBreaksItsRule) {
  struct Case {
    const char* doc;
    // The full message is compared, including its path. Each nesting level puts its key or index
    // in front, so an extra inside a catalog reads "catalogs"[0]: "extra"[0]: and then the reason.
    const char* message;
  } cases[] = {
      {R"({"id":"a","name":"A"})", R"("resources": missing)"},
      {R"({"id":"a","name":"A","resources":null})", R"("resources": missing)"},
      {R"({"id":"a","name":"A","resources":"stream"})", R"("resources": expected a list, got "stream")"},
      {R"({"id":"a","name":"A","resources":[3]})", R"("resources"[0]: expected an object or a name, got 3)"},
      {R"({"id":"a","name":"A","resources":[{"types":["movie"]}]})", R"("resources"[0]: "name": missing)"},
      {R"({"name":"A","resources":[]})", R"("id": missing)"},
      {R"({"id":7,"name":"A","resources":[]})", R"("id": expected text, got 7)"},
      {R"({"id":"a","name":"A","resources":[],"types":["movie",1]})", R"("types"[1]: expected text, got 1)"},
      {R"({"id":"a","name":"A","resources":[],"icon":false})", R"("icon": expected text, got false)"},
      // An extra must at least be an object; a bare name fails the catalog and the manifest.
      {R"({"id":"a","name":"A","resources":[],"catalogs":[{"type":"movie","id":"top","extra":["search"]}]})",
       R"("catalogs"[0]: "extra"[0]: expected an object, got "search")"},
      {R"({"id":"a","name":"A","resources":[],"catalogs":[{"type":"movie"}]})", R"("catalogs"[0]: "id": missing)"},
      {R"(["not","an","object"])", R"(manifest: expected an object, got ["not","an","object"])"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(failureOf([&] { StremioManifest::fromJson(parse(c.doc)); }), c.message) << c.doc;
}

// An extra that is an object but breaks a rule is replaced instead of thrown. The first three
// break one each: no name, a name that is a number, and options that are text instead of a list.
TEST(StremioManifestRead, UnreadableExtraBecomesUnableToParseAndTheCatalogStillReads) {
  auto m = StremioManifest::fromJson(parse(R"({
    "id": "a", "name": "A", "resources": ["catalog"],
    "catalogs": [{"type": "movie", "id": "top", "name": "Top", "extra": [
      {"isRequired": true},
      {"name": 5},
      {"name": "genre", "options": "Drama"},
      {"name": "genre", "options": ["Drama", 7, null], "isRequired": false},
      {"name": "search"}
    ]}]
  })"));
  // Stops the test here if the list is absent, because the next line dereferences the optional.
  ASSERT_TRUE(m.catalogs);
  const auto& extra = *(*m.catalogs)[0].extra;
  // Five sent and five read: a replaced extra keeps its place, so the indexes below match the
  // order in the document.
  ASSERT_EQ(extra.size(), 5u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(extra[i].name, "Unable to parse") << i;
    // The placeholder has an options list that is present but empty, which differs from an extra
    // sent without options; that one is written as null further down.
    ASSERT_TRUE(extra[i].options) << i;
    EXPECT_TRUE(extra[i].options->empty()) << i;
  }
  // A list of options is accepted whatever its elements are. The number 7 and the null survive
  // with their kinds and are written back as sent, so one odd option does not turn the extra into
  // a placeholder.
  EXPECT_EQ(extra[3].name, "genre");
  // "isRequired" is kept as given, so a stored catalog still knows it.
  EXPECT_EQ(OrderedJson(extra[3].toJson()).dump(), R"({"name":"genre","options":["Drama",7,null],"isRequired":false})");
  // The two absent members are treated differently: missing options are written as null, while a
  // missing "isRequired" gets no key at all.
  EXPECT_EQ(extra[4].toJson().dump(), R"({"name":"search","options":null})");
  EXPECT_EQ(keysOf((*m.catalogs)[0].toJson()), (std::vector<std::string>{"type", "id", "name", "extra"}));
}

// Absent optional keys must appear as null instead of being dropped, and the exact text pins their
// order. Reading that text back also shows that null and absent mean the same to the reader.
TEST(StremioManifestWrite, KeysInOrderAndAbsentValuesAsNull) {
  auto m = StremioManifest::fromJson(parse(kMinimalManifest));
  EXPECT_EQ(m.toJson().dump(),
            R"({"id":"org.example","name":"Example","catalogs":null,"idPrefixes":null,"icon":null,)"
            R"("types":null,"resources":[{"name":"stream","types":null,"idPrefixes":null,"idPrefix":null}]})");
  // What the writer gives, the reader takes back unchanged.
  EXPECT_EQ(StremioManifest::fromJson(Json::parse(m.toJson().dump())), m);
}

// One record with a well-formed value for a wide range of fields, plus an unknown key that must
// not disturb the rest. The checks concentrate on values that change form while being read.
TEST(MetaRead, ReadsEveryKindOfField) {
  auto meta = Meta::fromJson(parse(R"({
    "id": "tt0133093", "type": "movie", "name": "The Matrix", "imdb_id": "tt0133093",
    "popularities": {"moviedb": 57.3, "stremio": null, "trakt": 3},
    "cast": ["Keanu Reeves"], "genre": ["Action"], "imdbRating": 8.7,
    "released": "1999-03-31T00:00:00.000Z", "year": "1999", "tvdb_id": 123,
    "director": ["Lana Wachowski", {"name": "Lilly"}], "moviedb_id": 603.0, "popularity": 1.5,
    "trailers": [{"source": "vKQi3bBA1y8", "type": "Trailer"}],
    "trailerStreams": [{"title": "Trailer", "ytId": "vKQi3bBA1y8"}],
    "links": [{"name": "8.7", "category": "imdb", "url": "https://imdb.com/title/tt0133093"}],
    "behaviorHints": {"defaultVideoId": "tt0133093", "hasScheduledVideos": false},
    "credits_cast": [{"character": "Neo", "name": "Keanu Reeves", "id": 6384.9}],
    "credits_crew": [{"department": "Directing", "job": "Director", "name": "Lana", "profile_path": "/x.jpg", "id": 9339}],
    "releaseInfo": 1999, "dvdRelease": "1999-09-21T00:00:00+02:00", "unknownKey": {"ignored": true}
  })"));
  EXPECT_EQ(meta.id, "tt0133093");
  // The document says 603.0. A number written with a fraction is accepted for a whole field and
  // ends up as the integer 603.
  EXPECT_EQ(meta.moviedbId, 603);
  EXPECT_EQ((*meta.popularities)["moviedb"], 57.3);
  // A null score keeps its key with an empty value, so a source without a score can be told from a
  // source that was not listed.
  EXPECT_EQ((*meta.popularities)["stremio"], std::nullopt);
  EXPECT_EQ((*meta.popularities)["trakt"], 3.0);
  // The list mixes a text and an object. Directors are held as JSON values, so both stay.
  EXPECT_EQ(meta.director->size(), 2u);
  EXPECT_EQ((*meta.creditsCast)[0].id, 6384) << "cut toward zero";
  EXPECT_FALSE((*meta.creditsCast)[0].profilePath);
  // The rating was sent as the number 8.7 and is handed out as text. "releaseInfo" gets the same
  // treatment, turning 1999 into "1999".
  EXPECT_EQ(meta.imdbRating(), "8.7");
  EXPECT_EQ(meta.releaseInfo(), "1999");
  // The year stays the JSON value that was sent. Here that is the text "1999", which is not equal
  // to the number 1999.
  EXPECT_EQ(meta.year, Json("1999"));
  EXPECT_TRUE(meta.released->isUtc());
  EXPECT_EQ(meta.released->toIso8601(), "1999-03-31T00:00:00.000Z");
  // Midnight on 21 September at +02:00 is 22:00 on the 20th in UTC, so the written date moves back
  // a day.
  EXPECT_EQ(meta.dvdRelease->toIso8601(), "1999-09-20T22:00:00.000Z") << "offsets become UTC";
  EXPECT_FALSE(meta.videos) << "no videos key gives no videos";
}

// Optional fields are lenient about kind and range. Both 1e300 and 18446744073709551615 are
// numbers, but neither fits a signed 64-bit integer, so they read as absent instead of wrapping or
// being clamped.
TEST(MetaRead, AnOptionalFieldOfTheWrongKindReadsAsAbsent) {
  // Shapes public add-ons send; each used to lose the whole record, and with it the page.
  struct Case {
    // A fragment of the form "key": value, without braces or commas, because the loop pastes it
    // between the fixed keys of a complete record.
    const char* extra;
    // Returns true when the odd value was dropped. For the hints it also checks that the
    // neighbouring hint survived.
    std::function<bool(const Meta&)> absent;
  } cases[] = {
      {R"("name": 3)", [](const Meta& m) { return !m.name; }},
      {R"("runtime": [142])", [](const Meta& m) { return !m.runtime; }},
      {R"("released": "")", [](const Meta& m) { return !m.released; }},
      {R"("released": "31/03/1999")", [](const Meta& m) { return !m.released; }},
      {R"("released": 922838400)", [](const Meta& m) { return !m.released; }},
      {R"("moviedb_id": "603")", [](const Meta& m) { return !m.moviedbId; }},
      {R"("moviedb_id": 1e300)", [](const Meta& m) { return !m.moviedbId; }},
      {R"("moviedb_id": 18446744073709551615)", [](const Meta& m) { return !m.moviedbId; }},
      {R"("popularity": "high")", [](const Meta& m) { return !m.popularity; }},
      {R"("popularities": [1])", [](const Meta& m) { return !m.popularities; }},
      {R"("cast": "Keanu")", [](const Meta& m) { return !m.cast; }},
      {R"("director": "Lana")", [](const Meta& m) { return !m.director; }},
      {R"("videos": {"id": "x"})", [](const Meta& m) { return !m.videos; }},
      // Hints are read field by field: one of the wrong kind takes none of the others with it.
      {R"("behaviorHints": {"defaultVideoId": "x"})",
       [](const Meta& m) { return m.behaviorHints && m.behaviorHints->defaultVideoId == "x" && !m.behaviorHints->hasScheduledVideos; }},
      {R"("behaviorHints": {"hasScheduledVideos": 0, "defaultVideoId": "v"})",
       [](const Meta& m) { return m.behaviorHints && m.behaviorHints->defaultVideoId == "v" && !m.behaviorHints->hasScheduledVideos; }},
      {R"("behaviorHints": true)", [](const Meta& m) { return !m.behaviorHints; }},
      {R"("posterShape": ["square"])", [](const Meta& m) { return !m.posterShape; }},
  };
  for (const auto& c : cases) {
    // Every other field still reads, whichever side of the odd one it is on.
    std::string doc = std::string(R"({"id": "tt1", "name": "Kept", "type": "movie", )") + c.extra +
                      R"(, "genres": ["Drama"]})";
    // The empty arguments are placeholders: the object has to exist outside the lambda so that the
    // result can be inspected after failureOf returns.
    Meta meta("", "");
    // An empty message means nothing was thrown. The assertion stops the test otherwise, since the
    // checks below would be looking at the placeholder.
    ASSERT_EQ(failureOf([&] { meta = Meta::fromJson(parse(doc)); }), "") << doc;
    EXPECT_TRUE(c.absent(meta)) << doc;
    EXPECT_EQ(meta.id, "tt1");
    // "genres" comes after the odd field and "id" before it, so a reader that stopped early would
    // fail here.
    EXPECT_EQ(meta.genres, std::vector<std::string>{"Drama"}) << doc;
  }
  // Inside kept containers, only the odd element goes.
  auto meta = Meta::fromJson(parse(R"({"id": "tt1", "type": "movie", "cast": ["A", 5, "B"],
    "popularities": {"a": "b", "c": 2, "d": null}, "director": ["Lana", {"name": "Lilly"}]})"));
  // The number in the middle is skipped and the texts around it close up in their original order.
  EXPECT_EQ(meta.cast, (std::vector<std::string>{"A", "B"}));
  // Wrong kind and null part ways inside the map: "a" holds a text and loses its entry, while "d"
  // holds null and stays as a key without a value.
  EXPECT_EQ(meta.popularities, (std::map<std::string, std::optional<double>>{{"c", 2.0}, {"d", std::nullopt}}));
  EXPECT_EQ(meta.director->size(), 2u);
}

// A nested record without its required key costs that element, not the meta around it. The meta's
// own "id" and "type" remain strict, and a failure there throws for the whole record.
TEST(MetaRead, AnElementThatCannotBeReadIsLeftOutAndTheRecordsRequiredFieldsStayStrict) {
  struct Case {
    const char* extra;
    // Dereferences the optional list directly, so each case also relies on the list being present
    // after an element was dropped.
    std::function<size_t(const Meta&)> kept;  // elements kept of three sent
  } cases[] = {
      {R"("videos": [{"season": 1}, {"id": "a:1:1", "season": 1}, {"id": "a:1:2", "season": 1}])",
       [](const Meta& m) { return m.videos->size(); }},
      {R"("videos": [5, {"id": "a:1:1", "season": 1.0}, {"id": "a:1:2", "season": 1}])",
       [](const Meta& m) { return m.videos->size(); }},
      {R"("credits_cast": [{"character": "Neo", "name": "K"}, {"character": "C", "name": "N", "id": 1}, {"character": "D", "name": "M", "id": 2}])",
       [](const Meta& m) { return m.creditsCast->size(); }},
      {R"("trailerStreams": [{"title": "T"}, {"title": "T", "ytId": "y"}, {"title": "U", "ytId": "z"}])",
       [](const Meta& m) { return m.trailerStreams->size(); }},
      {R"("links": ["https://x", {"url": "u"}, {"name": "n"}])", [](const Meta& m) { return m.links->size(); }},
  };
  // Every case sends three elements of which one is unreadable, hence the shared expected count of
  // 2. The first elements lack "id" or "ytId" or are not objects. A link with just a "url" or just
  // a "name" counts as readable.
  for (const auto& c : cases) {
    std::string doc = std::string(R"({"id": "tt1", "type": "series", )") + c.extra + "}";
    EXPECT_EQ(c.kept(Meta::fromJson(parse(doc))), 2u) << doc;
  }
  EXPECT_EQ(failureOf([] { Meta::fromJson(parse(R"({"id": "tt1"})")); }), R"("type": missing)");
  EXPECT_EQ(failureOf([] { Meta::fromJson(parse(R"({"type": "movie"})")); }), R"("id": missing)");
  // A required field of the wrong kind is reported with the value found and is not treated as
  // missing. A null or absent one would give the shorter "missing" message.
  EXPECT_EQ(failureOf([] { Meta::fromJson(parse(R"({"type": "movie", "id": 7})")); }), R"("id": expected text, got 7)");
  EXPECT_EQ(failureOf([] { Meta::fromJson(parse(R"({"type": ["movie"], "id": "tt1"})")); }),
            R"("type": expected text, got ["movie"])");
  // A season is not required: a text season reads as its number, anything else as none.
  EXPECT_EQ(Video::fromJson(parse(R"({"id": "x:1:1", "season": "1"})")).season, 1);
  EXPECT_EQ(Video::fromJson(parse(R"({"id": "yt_id:UC1:v1"})")).season, std::nullopt);
  // A text that is not a number gives no season. It does not throw and does not fall back to 0,
  // which could be taken for a real season number.
  EXPECT_EQ(Video::fromJson(parse(R"({"id": "v", "season": "one"})")).season, std::nullopt);
  EXPECT_EQ(Video::fromJson(parse(R"({"id": "v", "season": 2.0})")).season, 2);
  // With no enclosing key to name, a wrong kind at the top of the document is reported under the
  // label "meta".
  EXPECT_EQ(failureOf([] { Meta::fromJson(parse("[]")); }), "meta: expected an object, got []");
}

TEST(MetaRead, NullCountsAsAbsentForOptionalKeys) {
  // "videos" occurs twice, first as null and then as an empty list. The later value wins, so the
  // record ends up with a list that is present and empty.
  auto meta = Meta::fromJson(parse(R"({"id": "tt1", "type": "movie", "name": null, "videos": null,
    "released": null, "moviedb_id": null, "imdbRating": null, "behaviorHints": null, "videos": []})"));
  EXPECT_FALSE(meta.name);
  EXPECT_FALSE(meta.released);
  // The rating getter has no absent state: null, a missing key and an empty text all come out as
  // "".
  EXPECT_EQ(meta.imdbRating(), "");
  ASSERT_TRUE(meta.videos) << "an empty videos list gives an empty list";
  EXPECT_TRUE(meta.videos->empty());
}

// Numbers keep their written form, so 7.0 stays "7.0" and 8 stays "8", and a boolean becomes the
// word "true". Callers get display text and not a value to calculate with.
TEST(MetaDerived, RatingAndReleaseInfoTextForms) {
  struct Case {
    const char* value;
    std::string rating;
  } cases[] = {
      {"7.8", "7.8"}, {"\"7.8\"", "7.8"}, {"8", "8"}, {"7.0", "7.0"}, {"null", ""}, {"\"\"", ""}, {"true", "true"},
  };
  for (const auto& c : cases) {
    // The same value goes into both keys because the two getters share their text form and differ
    // just in how they report null.
    auto meta = Meta::fromJson(parse(std::string(R"({"id":"a","type":"movie","imdbRating":)") + c.value +
                                     R"(,"releaseInfo":)" + c.value + "}"));
    EXPECT_EQ(meta.imdbRating(), c.rating) << c.value;
    // Release info is an optional: null gives nullopt, whereas an empty text gives a present but
    // empty string. The rating is "" in both cases.
    EXPECT_EQ(meta.releaseInfo(), std::string(c.value) == "null" ? std::nullopt : std::optional(c.rating))
        << c.value;
  }
  EXPECT_EQ(Meta::fromJson(parse(R"({"id":"a","type":"movie"})")).imdbRating(), "");
}

// A copy under another id is how an episode can be represented by its show's record. The original
// must stay as it was, and the videos keep their own ids.
TEST(MetaDerived, CopyWithChangesOnlyTheId) {
  auto show = Meta::fromJson(parse(R"({"id": "tt0944947", "type": "series", "name": "Show",
    "genre": ["Drama"], "videos": [{"id": "tt0944947:1:2", "season": 1, "episode": 2}]})"));
  Meta episode = show.copyWith("tt0944947:1:2");
  EXPECT_EQ(episode.id, "tt0944947:1:2");
  EXPECT_EQ(show.id, "tt0944947");
  // Changing the id back and comparing whole records covers the remaining fields in one check,
  // without listing them.
  EXPECT_EQ(episode.copyWith("tt0944947"), show);
  EXPECT_EQ(episode.imdbRating(), "") << "an absent rating stays absent";
  EXPECT_FALSE(episode.releaseInfo()) << "absent release info stays absent";
  EXPECT_EQ(episode.toJson()["videos"], show.toJson()["videos"]);
  // Built in code instead of being read from a document, to show that optional fields passed by
  // name are carried over by the copy too.
  Meta byName("tt1", "movie", {.name = "Named", .year = 1999});
  EXPECT_EQ(byName.copyWith("tt2").name, "Named");
}

TEST(MetaWrite, KeyOrderNullsAndRoundTrip) {
  // The written order is part of the format, so adding a field to the writer means adding it here
  // at the same position.
  const std::vector<std::string> order = {
      "imdb_id", "name", "popularities", "type", "cast", "country", "description", "genre", "imdbRating",
      "poster", "released", "slug", "year", "status", "tvdb_id", "director", "writer", "background", "logo",
      "awards", "moviedb_id", "runtime", "trailers", "popularity", "id", "videos", "genres", "releaseInfo",
      "trailerStreams", "links", "behaviorHints", "credits_cast", "credits_crew", "language", "dvdRelease", "posterShape"};
  Meta bare("tt1", "movie");
  OrderedJson written = bare.toJson();
  // Even a record holding just an id and a type writes the complete key set.
  EXPECT_EQ(keysOf(written), order);
  // Presence is settled by the key comparison above. That matters because operator[] on a
  // non-const document adds a missing key as null, which would satisfy this check by itself.
  for (const auto& key : order)
    if (key != "id" && key != "type") EXPECT_TRUE(written[key].is_null()) << key;

  auto full = Meta::fromJson(parse(R"({"id": "tt2", "type": "series", "released": "2011-04-17T01:00:00.5Z",
    "videos": [{"id": "tt2:1:1", "season": 1, "number": 1, "firstAired": "2011-04-17T01:00:00Z", "tvdb_id": 3.7}],
    "behaviorHints": {"hasScheduledVideos": true}, "credits_cast": [{"character": "C", "name": "N", "id": 1}]})"));
  OrderedJson j = full.toJson();
  // The single fraction digit means half a second, so .5 is padded to .500 and not read as 5
  // milliseconds.
  EXPECT_EQ(j["released"], "2011-04-17T01:00:00.500Z");
  // Videos have an order of their own, with "id" after "thumbnail", and write the keys that were
  // not sent as well.
  EXPECT_EQ(keysOf(j["videos"][0]),
            (std::vector<std::string>{"name", "season", "number", "firstAired", "tvdb_id", "overview", "thumbnail",
                                      "id", "released", "episode", "description", "title", "moviedb_id"}));
  // The cut from 3.7 to 3 happens on reading, so the record already holds 3 and the comparison
  // after the round trip below is exact.
  EXPECT_EQ(j["videos"][0]["tvdb_id"], 3);
  // A hint that was not sent is written as null once the hints object itself exists. Without hints
  // the whole object is null.
  EXPECT_EQ(j["behaviorHints"].dump(), R"({"defaultVideoId":null,"hasScheduledVideos":true})");
  EXPECT_EQ(j["credits_cast"][0].dump(), R"({"character":"C","name":"N","profile_path":null,"id":1})");
  EXPECT_EQ(Meta::fromJson(Json::parse(j.dump())), full);
}

// Two levels of strictness meet here. Elements of "metas" may fail one by one and are reported,
// but a wrong kind in a key of the page itself throws, because then the page as a whole cannot be
// relied on.
TEST(CatalogPageRead, OneBadMetaIsLeftOutWithOneLineAndThePagesOwnKeysStayStrict) {
  auto page = StrmioMeta::fromJson(parse(R"({"metas": [{"id": "a", "type": "movie"}, {"id": "b", "type": "movie"}],
    "hasMore": true, "cacheMaxAge": 3600.9})"));
  EXPECT_EQ(page.metas->size(), 2u);
  EXPECT_EQ(page.hasMore, true);
  // The age was sent as 3600.9 and is cut, not rounded, to 3600.
  EXPECT_EQ(page.cacheMaxAge, 3600);
  EXPECT_EQ(keysOf(page.toJson()),
            (std::vector<std::string>{"metas", "hasMore", "cacheMaxAge", "staleRevalidate", "staleError"}));
  // A page without "metas" is accepted and has no list, which differs from an empty one.
  EXPECT_FALSE(StrmioMeta::fromJson(parse("{}")).metas);

  // Four elements: one with an unreadable date, one without a type, one that is a number, and a
  // series with three videos of which the last has no id. The first and the fourth are kept.
  const std::string mixed = R"({"metas": [{"id": "a", "type": "movie", "released": "yesterday"}, {"id": "b"}, 7,
    {"id": "c", "type": "series", "videos": [{"id": "c:1:1", "season": 1}, {"id": "c:0:1", "title": "Special"}, {"title": "no id"}]}]})";
  // The page can be read straight from text or from a parsed tree. Running the same checks on both
  // keeps the two readers from drifting apart.
  for (bool fromText : {false, true}) {
    SCOPED_TRACE(fromText ? "text" : "tree");
    auto read = fromText ? StrmioMeta::fromText(mixed) : StrmioMeta::fromJson(parse(mixed));
    ASSERT_EQ(read.metas->size(), 2u);
    EXPECT_EQ((*read.metas)[0].id, "a");
    EXPECT_FALSE((*read.metas)[0].released);
    EXPECT_EQ((*read.metas)[1].videos->size(), 2u) << "a video without a season is kept";
    // Two were kept, but the count stays at the four sent. Counting kept records would make the
    // next request's offset too small and repeat elements.
    EXPECT_EQ(read.metasReceived, 4u) << "an add-on's offsets count what it sent";
    // Indexes refer to positions in the document as sent, not in the kept list. The dropped video
    // is reported with its full path even though its meta stays. The unreadable "released" date
    // gets no line, since an optional field just reads as absent.
    EXPECT_EQ(read.leftOut, (std::vector<std::string>{
                                R"(Left out an unreadable element: "metas"[1]: "type": missing)",
                                R"(Left out an unreadable element: "metas"[2]: expected an object, got 7)",
                                R"(Left out an unreadable element: "metas"[3]: "videos"[2]: "id": missing)",
                            }));
  }

  struct Case {
    const char* doc;
    const char* message;
  } cases[] = {
      {R"({"metas": {"id": "a"}})", R"("metas": expected a list, got {"id":"a"})"},
      {R"({"metas": "none"})", R"("metas": expected a list, got "none")"},
      {R"({"metas": [], "hasMore": "yes"})", R"("hasMore": expected true or false, got "yes")"},
      {R"({"metas": [], "staleError": "1"})", R"("staleError": expected a number, got "1")"},
      {R"({"metas": [], "cacheMaxAge": [1]})", R"("cacheMaxAge": expected a number, got [1])"},
      {R"({"metas": [], "cacheMaxAge": 1e300})", R"("cacheMaxAge": expected a whole number within 64 bits, got 1e+300)"},
  };
  // Both readers must give the same message, down to the way the offending value is printed.
  for (const auto& c : cases) {
    EXPECT_EQ(failureOf([&] { StrmioMeta::fromJson(parse(c.doc)); }), c.message);
    EXPECT_EQ(failureOf([&] { StrmioMeta::fromText(c.doc); }), c.message);
  }
  // Some of these are broken JSON and some are valid JSON that is not an object. The wording
  // depends on the parser, so the check asks just for a failure.
  for (const char* text : {"[]", "\"metas\"", "{\"metas\": [}", "{\"metas\": []} x", ""})
    EXPECT_NE(failureOf([&] { StrmioMeta::fromText(text); }), "") << text;
  // The page object, the list and the meta object add three levels to the 128 brackets, making
  // 131. The excess sits inside one meta, yet it fails the whole page instead of being listed as a
  // left-out element.
  std::string deep = "{\"metas\": [{\"id\": \"a\", \"type\": \"movie\", \"year\": " + std::string(kMaxJsonDepth, '[') +
                     std::string(kMaxJsonDepth, ']') + "}]}";
  EXPECT_EQ(failureOf([&] { StrmioMeta::fromText(deep); }), "JSON nested deeper than 128 levels");
}

// Guards the direct text reader against the tree reader on a record with nested values inside
// fields, unknown keys and repeated keys.
TEST(CatalogPageRead, TextAndTreeReadTheSameRecords) {
  // Every kind of field, duplicate keys (the last wins, as in a tree), escapes and a half
  // surrogate pair.
  const std::string text = R"({"hasMore": false, "metas": [{
    "id": "tt0133093", "type": "movie", "name": "The \"Matrix\" \ud83d", "imdb_id": "tt0133093",
    "popularities": {"moviedb": 57.3, "stremio": null, "trakt": 3}, "cast": ["Keanu Reeves"], "genre": ["Action"],
    "imdbRating": 8.7, "released": "1999-03-31T00:00:00.000Z", "year": "1999", "tvdb_id": 123,
    "director": ["Lana", {"name": "Lilly", "deep": [[1, {"x": null}]]}], "moviedb_id": 603.0, "popularity": 1.5,
    "trailers": [{"source": "vKQi3bBA1y8", "type": "Trailer"}], "trailerStreams": [{"title": "T", "ytId": "v"}],
    "links": [{"name": "8.7", "category": "imdb", "url": "https://imdb.com"}], "posterShape": "landscape",
    "behaviorHints": {"defaultVideoId": {"a": [1, 2]}, "hasScheduledVideos": false},
    "credits_cast": [{"character": "Neo", "name": "Keanu Reeves", "id": 6384.9}],
    "credits_crew": [{"department": "Directing", "job": "Director", "name": "Lana", "profile_path": "/x.jpg", "id": 9339}],
    "releaseInfo": 1999, "dvdRelease": "1999-09-21T00:00:00+02:00", "unknownKey": {"ignored": [true]},
    "videos": [{"id": "tt1:1:1", "season": 1, "number": 1, "firstAired": "2011-04-17T01:00:00Z", "tvdb_id": 3.7,
                "episode": 2, "overview": "o", "thumbnail": "t", "released": null, "title": "x", "moviedb_id": -4}],
    "name": "The Matrix", "genre": null}], "cacheMaxAge": 60})";
  StrmioMeta fromText = StrmioMeta::fromText(text);
  // Uses parseJsonObject and not the local parse helper, because the half surrogate in the first
  // "name" has to be mended before the library parser sees it.
  StrmioMeta fromTree = StrmioMeta::fromJson(parseJsonObject(text));
  EXPECT_EQ(fromText, fromTree);
  const Meta& m = fromText.metas->front();
  // The first "name" had escapes and a half surrogate. The second one near the end of the record
  // replaces it completely.
  EXPECT_EQ(m.name, "The Matrix");
  // The repeated "genre" is null, so it must clear the list read earlier. A reader that skipped
  // nulls would keep ["Action"] and differ from the tree.
  EXPECT_FALSE(m.genre);
  EXPECT_EQ(m.posterShape, "landscape");
  // This hint may be any JSON value, so the text reader has to rebuild the nested object instead
  // of expecting a text.
  EXPECT_EQ(m.behaviorHints->defaultVideoId, parse(R"({"a": [1, 2]})"));
  EXPECT_EQ((*m.director)[1], parse(R"({"name": "Lilly", "deep": [[1, {"x": null}]]})"));
  EXPECT_EQ(m.toJson()["posterShape"], "landscape");
  // Writing the tree out again settles the duplicate keys and may change their order, so this
  // shows that the result does not depend on the layout of the text.
  EXPECT_EQ(StrmioMeta::fromText(parseJsonObject(text).dump()), fromText);
  // In the long document the mended name is overwritten by the later one. Here it is the final
  // value, so the replacement character can be seen.
  EXPECT_EQ(StrmioMeta::fromText(R"({"metas": [{"id": "a", "type": "movie", "name": "Show \ud83d"}]})").metas->front().name,
            "Show \uFFFD");
}

// fromJson accepts a document to read from or one the caller gives up. Both must yield equal
// records, and the first must leave its document untouched.
TEST(CatalogPageRead, ReadingADroppedDocumentGivesTheSameRecords) {
  // The long texts matter: a moved-from long string normally ends up empty, so wrongly moving out
  // of a kept document would show in the comparison with the copy.
  const Json doc = parse(R"({"metas": [{"id": "tt1", "type": "series", "name": "A rather long name for a show",
    "imdbRating": "8.1", "director": [{"name": "D"}], "behaviorHints": {"hasScheduledVideos": true, "x": [1]},
    "videos": [{"id": "tt1:1:1", "season": 1, "title": "An episode title past the short-string size"}]}]})");
  const Json before = doc;
  StrmioMeta kept = StrmioMeta::fromJson(doc);
  EXPECT_EQ(doc, before) << "a document read in place is left as it was";
  Json dropped = doc;
  // The document is handed over here and must not be read afterwards, as its contents may have
  // been moved into the record.
  EXPECT_EQ(StrmioMeta::fromJson(std::move(dropped)), kept);
  // A meta left out while consuming is still named.
  auto consumed = StrmioMeta::fromJson(parse(R"({"metas": [{"id": "a", "type": "movie", "name": "long enough to move out", "year": 1}, {"id": "b"}]})"));
  EXPECT_EQ(consumed.metas->size(), 1u);
  EXPECT_EQ(consumed.leftOut, std::vector<std::string>{R"(Left out an unreadable element: "metas"[1]: "type": missing)"});
}

// Covers the answers for a single meta and for a stream list. Here the meta is the whole point of
// the answer, so an unreadable one throws, whereas on a catalog page it is left out.
TEST(StreamDocuments, MetaAndStreamResponses) {
  EXPECT_EQ(StreamMetaResponse::fromJson(parse(R"({"meta": {"id": "a", "type": "movie"}})")).meta.id, "a");
  EXPECT_EQ(failureOf([] { StreamMetaResponse::fromJson(parse(R"({"meta": null})")); }), R"("meta": missing)");
  EXPECT_EQ(failureOf([] { StreamMetaResponse::fromJson(parse(R"({"meta": []})")); }),
            R"("meta": expected an object, got [])");
  // The inner message is kept and prefixed with the key, giving "meta": "type": missing.
  EXPECT_EQ(failureOf([] { StreamMetaResponse::fromJson(parse(R"({"meta": {"id": "a"}})")); }),
            R"("meta": "type": missing)");
  EXPECT_EQ(failureOf([] { StreamMetaResponse::fromText(R"({"meta": {"id": "a"}})"); }), R"("meta": "type": missing)");
  EXPECT_EQ(failureOf([] { StreamMetaResponse::fromText(R"({"meta": [1]})"); }), R"("meta": expected an object, got [1])");
  EXPECT_EQ(failureOf([] { StreamMetaResponse::fromText(R"({})"); }), R"("meta": missing)");
  // A series whose one video has no season keeps it, and reads a numeric runtime in minutes.
  std::string series = R"({"meta": {"id": "tt1", "type": "series", "runtime": 52, "videos": [)";
  // Writes 900 videos, each followed by a comma. The closing special has no comma and ends the
  // list and both objects, which makes 901 in total.
  for (int e = 1; e <= 900; ++e) series += R"({"id": "tt1:1:)" + std::to_string(e) + R"(", "season": 1},)";
  series += R"({"id": "tt1:0:1", "title": "Special"}]}})";
  auto answer = StreamMetaResponse::fromText(series);
  EXPECT_EQ(answer.meta.videos->size(), 901u);
  EXPECT_EQ(answer.meta.videos->back().season, std::nullopt);
  // A plain number is taken as minutes and turned into text, 52 becoming "52 min". A list in the
  // same field reads as absent.
  EXPECT_EQ(answer.meta.runtime, "52 min");
  EXPECT_TRUE(answer.leftOut.empty());
  EXPECT_EQ(StreamMetaResponse::fromJson(parseJsonObject(series)), answer);

  // "streams" is required, in contrast to "metas" on a page: an empty object fails here, while an
  // empty list is a valid answer without streams.
  EXPECT_EQ(failureOf([] { StreamResponse::fromJson(parse("{}")); }), R"("streams": missing)");
  EXPECT_TRUE(StreamResponse::fromJson(parse(R"({"streams": []})")).streams.empty());
  // A stream that is not an object is left out; a field of the wrong kind reads as absent.
  auto odd = StreamResponse::fromJson(parse(R"({"streams": ["http://x", {"name": 4, "url": "u", "behaviorHints": "x",
    "fileIdx": "2", "sources": "dht:x"}, {"title": "T", "sources": ["tracker:udp://t:1", 7]}]})"));
  // Three elements were sent and the bare text was dropped, so index 0 below is the second element
  // of the document.
  ASSERT_EQ(odd.streams.size(), 2u);
  EXPECT_EQ(odd.leftOut, std::vector<std::string>{R"(Left out an unreadable element: "streams"[0]: expected an object, got "http://x")"});
  EXPECT_FALSE(odd.streams[0].name);
  EXPECT_EQ(odd.streams[0].url, "u");
  // The hints are held as a JSON value and not as an optional, so a wrong kind shows up as null.
  EXPECT_TRUE(odd.streams[0].behaviorHints.is_null());
  // The text "2" is not converted, unlike a video's season, where a numeric text is accepted.
  EXPECT_FALSE(odd.streams[0].fileIdx);
  EXPECT_FALSE(odd.streams[0].sources);
  // The number is dropped from the list and the tracker stays. The text in the stream before it
  // was no list at all, so there the whole field is absent.
  EXPECT_EQ(odd.streams[1].sources, std::vector<std::string>{"tracker:udp://t:1"});
  EXPECT_EQ(failureOf([] { StreamResponse::fromJson(parse(R"({"streams": {}})")); }), R"("streams": expected a list, got {})");

  auto streams = StreamResponse::fromJson(parse(R"({"streams": [
    {"name": "4K", "url": "http://h/v.mp4", "fileIdx": 2, "behaviorHints": {"bingeGroup": "g", "notWebReady": true}},
    {"title": "T", "infoHash": "0123456789abcdef0123456789abcdef01234567", "description": "D", "sources": ["dht:abc"]}]})"));
  ASSERT_EQ(streams.streams.size(), 2u);
  // Hints are written back as they came, including keys the code has no field for, while the
  // absent members become null.
  EXPECT_EQ(streams.streams[0].toJson().dump(),
            R"({"name":"4K","title":null,"description":null,"url":"http://h/v.mp4","infoHash":null,)"
            R"("behaviorHints":{"bingeGroup":"g","notWebReady":true},"fileIdx":2,"sources":null})");
  EXPECT_EQ(StreamResponse::fromJson(Json::parse(streams.toJson().dump())), streams);
}

TEST(StreamHints, FileNameAndOnlySafeRequestHeaders) {
  auto stream = VideoStream::fromJson(parse(R"({"url": "http://h/v.mkv", "behaviorHints": {"filename": "Film.2019.mkv",
    "proxyHeaders": {"request": {"User-Agent": "Player/1", "Referer": "http://h/", "X-Bad": "a\r\nHost: evil",
                                 "Bad Name": "x", "X-Number": 5}, "response": {"Content-Type": "video/mp4"}}}})"));
  EXPECT_EQ(stream.fileName(), "Film.2019.mkv");
  using H = std::vector<std::pair<std::string, std::string>>;
  // Three request headers are dropped: one whose value contains a line break and would start a
  // second header line, one with a space in its name, and one whose value is a number. Response
  // headers are not included. The rest come out in name order, not in the order sent.
  EXPECT_EQ(stream.requestHeaders(), (H{{"Referer", "http://h/"}, {"User-Agent", "Player/1"}}));
  // Wrong kinds along the way, a numeric file name and a list in place of the header object, give
  // empty results instead of an exception.
  auto bare = VideoStream::fromJson(parse(R"({"url": "u", "behaviorHints": {"filename": 3, "proxyHeaders": {"request": []}}})"));
  EXPECT_FALSE(bare.fileName());
  EXPECT_TRUE(bare.requestHeaders().empty());
}

// This configuration is strict: one element of the wrong kind in any of its lists throws. An
// unknown key is ignored on reading and is not written back.
TEST(StremioConfigRead, AddonsAreRequiredTextsAndTheOthersCarried) {
  auto config = StremioConfig::fromJson(parse(R"({"addons": ["https://a/manifest.json", "https://b"],
    "movieIframe": ["m"], "extra": 1})"));
  EXPECT_EQ(config.addons, (std::vector<std::string>{"https://a/manifest.json", "https://b"}));
  // "extra" is gone and the missing "seriesIframe" is written as null.
  EXPECT_EQ(config.toJson().dump(),
            R"({"addons":["https://a/manifest.json","https://b"],"movieIframe":["m"],"seriesIframe":null})");
  struct Case {
    const char* doc;
    const char* message;
  } cases[] = {
      {"{}", R"("addons": missing)"},
      {R"({"addons": "https://a"})", R"("addons": expected a list, got "https://a")"},
      {R"({"addons": [1]})", R"("addons"[0]: expected text, got 1)"},
      {R"({"addons": [], "seriesIframe": [false]})", R"("seriesIframe"[0]: expected text, got false)"},
      {R"("https://a")", R"(connection config: expected an object, got "https://a")"},
  };
  for (const auto& c : cases) EXPECT_EQ(failureOf([&] { StremioConfig::fromJson(parse(c.doc)); }), c.message);
  // The add-on client looks at "addons" alone.
  EXPECT_EQ(StremioConfig::addonsFromJson(parse(R"({"addons": [], "seriesIframe": [false]})")).addons.size(), 0u);
}

TEST(LibraryCatalogEntries, EachTextIsOneJsonEncodedEntry) {
  // The list holds texts, and each text is a JSON document in its own right, so reading takes a
  // second parse per element.
  Json config = Json::array({
      R"({"type":"movie","id":"movie-top","title":"movie Popular","addon":"https://a/manifest.json",
         "item":{"type":"movie","id":"top","name":"Popular","extra":[]}})",
      R"({"addon":"https://b","item":{"type":"series","id":"last"}})",
  });
  auto entries = readLibraryCatalogEntries(config);
  ASSERT_EQ(entries.size(), 2u);
  // The empty "extra" list is kept as a present, empty list, distinct from an item sent without
  // the key.
  EXPECT_EQ(entries[0].item, (InternalItem{"top", "Popular", "movie", std::vector<StremioManifestCatalogExtra>{}}));
  EXPECT_EQ(entries[1].addon, "https://b");
  // A missing name is written as null but a missing "extra" gets no key. "item" comes before
  // "addon" whichever way round they were sent.
  EXPECT_EQ(entries[1].toJson().dump(), R"({"item":{"id":"last","name":null,"type":"series"},"addon":"https://b"})");

  // One bad entry fails the whole list, and the message names its index. Errors from inside the
  // encoded text get the same "config"[0] prefix as errors in the outer list.
  struct Case {
    Json config;
    // A nullptr marks the case whose message ends in the parser's own wording, so just its
    // beginning is compared.
    const char* message;
  } cases[] = {
      {Json::object(), "library config: expected a list, got {}"},
      {Json::array({Json::object({{"addon", "x"}})}), R"("config"[0]: expected text, got {"addon":"x"})"},
      {Json::array({"not json"}), nullptr},
      {Json::array({"[1]"}), R"("config"[0]: expected a JSON object, got array)"},
      {Json::array({R"({"addon":"x"})"}), R"("config"[0]: "item": missing)"},
      {Json::array({R"({"addon":"x","item":{"type":"movie"}})"}), R"("config"[0]: "item": "id": missing)"},
  };
  for (const auto& c : cases) {
    std::string message = failureOf([&] { readLibraryCatalogEntries(c.config); });
    // The other branch is a starts-with test: rfind with position 0 can match at the beginning
    // alone and returns 0 when it does.
    if (c.message) EXPECT_EQ(message, c.message) << c.config.dump();
    else EXPECT_EQ(message.rfind("\"config\"[0]: invalid JSON", 0), 0u) << message;
  }
}

TEST(PagePaginatedResultWrite, ItemsByTheMetaWriter) {
  // Leaves hasMore unset to show that it is written as null and not as false. The last argument is
  // the current page.
  PagePaginatedResult page({Meta("a", "movie")}, std::nullopt, 0, 2);
  OrderedJson j = page.toJson();
  EXPECT_EQ(keysOf(j), (std::vector<std::string>{"items", "hasMore", "totalPages", "currentPage"}));
  // Items go through the same writer as a single meta, so they carry the full key set with nulls.
  EXPECT_EQ(j["items"][0], Meta("a", "movie").toJson());
  EXPECT_TRUE(j["hasMore"].is_null());
  EXPECT_EQ(j["currentPage"], 2);
}
