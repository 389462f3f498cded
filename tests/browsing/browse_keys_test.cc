// Layout rules, cache keys, item locations and filter chips' choices of the browsing screens.
#include <gtest/gtest.h>

#include "app/features/library_list/browse_keys.h"
#include "app/features/library_list/filter_choices.h"
#include "app/features/library_list/library_layout.h"
#include "platform/router/location.h"

namespace korvel {
namespace {

TEST(LibraryLayout, ColumnsSpacingAndSizesFollowTheWindowWidth) {
  // The widths sit on both sides of each step. Columns and spacing change at exactly 600 and 1200,
  // so 599 gives 3 columns and 600 gives 5, and 2000 raises the columns alone. Item width and list
  // height follow a separate step that leaves 800 on the small side: 800 gives 120 by 180 and 801
  // gives 200 by 300.
  struct Case {
    int width, columns, spacing, itemWidth, listHeight;
  } cases[] = {
      {320, 3, 8, 120, 180},   {599, 3, 8, 120, 180},    {600, 5, 16, 120, 180},  {800, 5, 16, 120, 180},
      {801, 5, 16, 200, 300},  {1199, 5, 16, 200, 300},  {1200, 6, 24, 200, 300}, {1999, 6, 24, 200, 300},
      {2000, 10, 24, 200, 300}, {3840, 10, 24, 200, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(getGridResponsiveColumnCount(c.width), c.columns);
    EXPECT_EQ(getGridResponsiveSpacing(c.width), c.spacing);
    EXPECT_EQ(getItemWidth(c.width), c.itemWidth);
    EXPECT_EQ(getListHeight(c.width), c.listHeight);
  }
}

TEST(BrowseKeys, DifferentRequestsNeverShareAKey) {
  using F = std::vector<ConnectionFilterItem>;
  // Each pair once made the same key.
  EXPECT_NE(itemsQueryKey("lib", F{{"search", "a&genre=Drama"}}), itemsQueryKey("lib", F{{"search", "a"}, {"genre", "Drama"}}));
  // Plain joining would turn both sides into "lib&x=1", so the separators inside an id have to be
  // escaped too, not just those inside filter values.
  EXPECT_NE(itemsQueryKey("lib&x=1", F{}), itemsQueryKey("lib", F{{"x", "1"}}));
  // No list and an empty list are different inputs and must not share cached results.
  EXPECT_NE(homeQueryKey(std::nullopt, "home"), homeQueryKey(std::vector<std::string>{}, "home"));
  // Joined without a boundary, both sides would read "123".
  EXPECT_NE(homeQueryKey(std::vector<std::string>{"1"}, "23"), homeQueryKey(std::vector<std::string>{"12"}, "3"));
  EXPECT_NE(homeQueryKey(std::vector<std::string>{"a", "b"}, ""), homeQueryKey(std::vector<std::string>{"b", "a"}, ""));
  // A slash inside one id must not look like the border between two ids.
  EXPECT_NE(homeQueryKey(std::vector<std::string>{"a/b"}, ""), homeQueryKey(std::vector<std::string>{"a", "b"}, ""));
  // Other libraries with the same count are another key (the old count key kept the first ones).
  EXPECT_NE(homeQueryKey(std::vector<std::string>{"a"}, "x"), homeQueryKey(std::vector<std::string>{"b"}, "x"));
  // The same request is the same key, and without filters the key is the plain prefix and id.
  EXPECT_EQ(itemsQueryKey("lib", F{{"genre", "Drama"}}), itemsQueryKey("lib", F{{"genre", "Drama"}}));
  EXPECT_EQ(itemsQueryKey("lib1", F{}), "loadLibrarylib1");
  // The filters follow the id in the order given, and a number is written without quotes, so 100
  // becomes "skip=100".
  EXPECT_EQ(itemsQueryKey("lib1", F{{"genre", "Sci-Fi"}, {"skip", 100}}), "loadLibrarylib1&genre=Sci-Fi&skip=100");
  EXPECT_NE(connectionQueryKey("c1"), connectionQueryKey("c2"));
}

TEST(BrowseKeys, SearchTextAppliesOnlyWhenItHasMoreThanSpaces) {
  EXPECT_TRUE(searchFilterItems(std::nullopt).empty());
  EXPECT_TRUE(searchFilterItems("").empty());
  EXPECT_TRUE(searchFilterItems("   \t").empty());
  // Spaces count only for deciding whether there is a search at all. Text that passes is handed on
  // untrimmed, so " star " keeps both of its spaces.
  auto items = searchFilterItems(" star ");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].title, "search");
  EXPECT_EQ(items[0].value, " star ");
}

// Each location is built, parsed and matched again, and must give back the exact inputs. The ids
// hold characters with a meaning in a URL: an unescaped slash in "c/1" would add a path segment
// and the pattern would no longer match. "100%25" shows that decoding happens once, since a second
// pass would turn it into "100%".
TEST(BrowseKeys, ItemLocationsSurviveTheRouterWhateverTheIds) {
  struct Case {
    const char *connection, *library, *type, *id, *prefix;
  } cases[] = {
      {"c1", "L", "movie", "tt1", "2_L"},
      {"c1", "L", "series", "tt0944947:1:2", "0_L"},
      {"c/1", "lib?x", "movie", "a/b?c#d%e f", "3_lib?x"},
      {"c1", "L", "other", "100%25", "1_L"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Meta item(c.id, c.type);
    std::string location = itemLocation(c.connection, c.library, item, c.prefix);
    Location parsed = Location::parse(location);
    auto params = matchPattern("/info/stremio/:connection/:library/:type/:id", parsed.path);
    ASSERT_TRUE(params) << location;
    EXPECT_EQ((*params)["connection"], c.connection);
    EXPECT_EQ((*params)["library"], c.library);
    EXPECT_EQ((*params)["type"], c.type);
    EXPECT_EQ((*params)["id"], c.id);
    EXPECT_EQ(parsed.query["hero"], std::string(c.prefix) + c.type + c.id);
    // The tag computed from the item and the one carried in the location have to be equal, or the
    // two ends of the transition would not find each other.
    EXPECT_EQ(heroTag(item, c.prefix), parsed.query["hero"]);
  }
  EXPECT_EQ(itemLocation("c1", "L", Meta("tt1", "movie"), "2_L"), "/info/stremio/c1/L/movie/tt1?hero=2_Lmoviett1");
}

TEST(FilterChoices, ReportsInTheOrderChosenAndLabelsCapitalised) {
  FilterChoices choices;
  ConnectionFilter genre{"genre", ConnectionFilterType::options, std::vector<Json>{"sci-FI", "drama"}};
  ConnectionFilter year{"YEAR", ConnectionFilterType::options, std::vector<Json>{2020}};
  EXPECT_EQ(chipLabel(genre, choices), "Genre");
  EXPECT_EQ(chipLabel(year, choices), "Year");
  // YEAR is chosen before genre, so the order of items() below can come from nothing but the order
  // of the choices.
  choices.choose("YEAR", 2020);
  choices.choose("genre", "sci-FI");
  // With a choice made, the label shows the chosen value instead of the title. Its first letter is
  // raised and the rest lowered, so "sci-FI" becomes "Sci-fi".
  EXPECT_EQ(chipLabel(genre, choices), "Sci-fi");
  EXPECT_EQ(chipLabel(year, choices), "2020");
  auto items = choices.items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].title, "YEAR");
  EXPECT_EQ(items[1].title, "genre");
  // Removed and chosen again: it moves to the end.
  choices.remove("YEAR");
  choices.choose("YEAR", 2020);
  EXPECT_EQ(choices.items()[0].title, "genre");
  choices.remove("genre");
  choices.remove("YEAR");
  EXPECT_TRUE(choices.items().empty());
  EXPECT_EQ(capitalise(""), "");
  // Each accented letter takes two UTF-8 bytes, so the change of case has to work on whole
  // characters rather than on single bytes.
  EXPECT_EQ(capitalise("\xc3\xa9T\xc3\x89"), "\xc3\x89t\xc3\xa9");  // éTÉ → Été
}

}  // namespace
}  // namespace korvel
