// Home with many libraries: a section's row is built, and its catalog read, only once it comes
// within a screen of the view, while every library's title line stays in its place, so the order
// and the keyboard's walk are the libraries' own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "app/features/library_list/ui/render_library_list.h"
#include "app/pages/home_tab_page.h"
#include "tests/browsing/browse_fixture.h"
#include "tests/support/ui_harness.h"

namespace korvel::testing {
namespace {

struct HomeSections : BrowseFixture {
  std::vector<std::unique_ptr<peers::CatalogStandIn>> catalogs;
  std::vector<std::string> ids;

  void makeLibraries(int n) {
    Json manifestCatalogs = Json::array();
    for (int i = 0; i < n; ++i) {
      peers::CatalogOptions o;
      o.id = "c" + std::to_string(i);
      o.count = 20;
      o.pageSize = 20;
      catalogs.push_back(std::make_unique<peers::CatalogStandIn>(addon, o));
      manifestCatalogs.push_back(catalogs.back()->manifestCatalog());
    }
    serveManifest(manifestCatalogs);
    addon.setFallback([this](const peers::SeenRequest& r) -> std::optional<peers::Reply> {
      for (auto& c : catalogs)
        if (auto reply = (*c)(r)) return reply;
      return std::nullopt;
    });
    for (int i = 0; i < n; ++i) ids.push_back(library("Library " + std::to_string(i), "c" + std::to_string(i)));
  }
  // The libraries whose catalogs the add-on was asked for.
  std::set<int> catalogsRead() {
    std::set<int> read;
    const std::string prefix = "/catalog/movie/c";
    for (const auto& p : addon.paths())
      if (p.compare(0, prefix.size(), prefix) == 0) read.insert(std::atoi(p.c_str() + prefix.size()));
    return read;
  }
  // The libraries whose title lines are made, as they stand in the tab from top to bottom.
  std::vector<int> titles(HomeTabPage& page) {
    std::vector<int> out;
    for (auto* w : test::findAllByName(page, "section-title"))
      out.push_back(std::atoi(static_cast<Gtk::Label*>(w)->get_text().c_str() + std::strlen("Library ")));
    return out;
  }
  static bool ascending(const std::vector<int>& v) { return std::adjacent_find(v.begin(), v.end(), std::greater_equal<int>()) == v.end(); }
  std::set<int> builtIndexes(HomeTabPage& page) {
    std::set<int> out;
    for (const auto& id : page.builtSections())
      out.insert(int(std::find(ids.begin(), ids.end(), id) - ids.begin()));
    return out;
  }
  void scrollTo(HomeTabPage& page, double value) {
    auto adjustment = page.scroller().get_vadjustment();
    adjustment->set_value(value);
    test::pumpFor(300);  // the sections a screen ahead are built in a later turn
  }
};

TEST_F(HomeSections, RowsFarFromTheViewAreNeitherBuiltNorReadUntilScrolledNear) {
  makeLibraries(30);
  test::TestWindow window(1280, 720);
  HomeTabPage page(source);
  window.showContent(page);
  ASSERT_TRUE(test::pumpUntil([&] { return page.listOf(ids[0]) && test::findByName(*page.listOf(ids[0]), "StremioCard", true); }));
  test::pumpFor(300);

  // Rows only for the first screens, read and nothing else; title lines a little further, in order.
  std::set<int> built = builtIndexes(page);
  ASSERT_GE(built.size(), 2u) << "the rows in view and a screen ahead";
  EXPECT_LT(built.size(), 10u);
  EXPECT_EQ(*built.rbegin(), int(built.size()) - 1) << "built from the top, in order";
  EXPECT_TRUE(test::pumpUntil([&] { return catalogsRead() == built; })) << "read: " << catalogsRead().size();
  auto headed = titles(page);
  EXPECT_TRUE(ascending(headed));
  EXPECT_GT(headed.size(), built.size());
  EXPECT_LT(headed.size(), 30u);

  // To the bottom: the last rows are built and read, the middle ones still are not.
  auto adjustment = page.scroller().get_vadjustment();
  scrollTo(page, adjustment->get_upper() - adjustment->get_page_size());
  ASSERT_TRUE(test::pumpUntil([&] { return page.listOf(ids[29]) && test::findByName(*page.listOf(ids[29]), "StremioCard", true); }));
  built = builtIndexes(page);
  EXPECT_TRUE(built.count(29));
  EXPECT_FALSE(built.count(14));
  EXPECT_TRUE(test::pumpUntil([&] { return catalogsRead() == builtIndexes(page); }));
  EXPECT_FALSE(catalogsRead().count(14));
  headed = titles(page);
  EXPECT_TRUE(ascending(headed));
  EXPECT_EQ(headed.back(), 29);
  test::saveScreenshot(window, test::artifactPath("home-sections-bottom.png"));

  // And back to the middle.
  Gtk::Allocation middle = test::findAllByName(page, "library-section").at(14)->get_allocation();
  scrollTo(page, middle.get_y());
  ASSERT_TRUE(test::pumpUntil([&] { return page.listOf(ids[14]) != nullptr; }));
  EXPECT_TRUE(test::pumpUntil([&] { return catalogsRead().count(14) == 1; }));
  EXPECT_TRUE(ascending(titles(page)));
}

TEST_F(HomeSections, TabWalksEverySectionInOrderIntoRowsNotBuiltAtFirst) {
  makeLibraries(10);
  test::TestWindow window(1280, 720);
  HomeTabPage page(source);
  window.showContent(page);
  ASSERT_TRUE(test::pumpUntil([&] { return page.listOf(ids[0]) && test::findByName(*page.listOf(ids[0]), "StremioCard", true); }));
  test::pumpFor(300);
  ASSERT_FALSE(builtIndexes(page).count(9)) << "the last row must start unbuilt for this walk";

  auto first = test::findAllByName(page, "Show more");
  ASSERT_FALSE(first.empty());
  first[0]->grab_focus();
  ASSERT_TRUE(test::pressKey(*first[0], GDK_KEY_Shift_L));  // makes the window the active one
  // Which library a focused "Show more" belongs to: the title beside it.
  auto libraryOf = [](Gtk::Widget* focus) -> int {
    if (!focus || focus->get_name() != "Show more") return -1;
    auto* header = dynamic_cast<Gtk::Container*>(focus->get_parent());
    for (auto* w : header ? header->get_children() : std::vector<Gtk::Widget*>{})
      if (w->get_name() == "section-title")
        return std::atoi(static_cast<Gtk::Label*>(w)->get_text().c_str() + std::strlen("Library "));
    return -1;
  };
  std::vector<int> reached{0};
  for (int presses = 0; presses < 400 && reached.back() < 9; ++presses) {
    Gtk::Widget* focus = window.get_focus();
    ASSERT_NE(focus, nullptr);
    ASSERT_TRUE(test::pressKey(*focus, GDK_KEY_Tab));
    test::settle();
    if (int library = libraryOf(window.get_focus()); library >= 0) reached.push_back(library);
  }
  EXPECT_EQ(reached, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << "each section's \"Show more\", in order";
  // The walk brought the last row into view, and with it its cards.
  EXPECT_TRUE(test::pumpUntil([&] { return page.listOf(ids[9]) && test::findByName(*page.listOf(ids[9]), "StremioCard", true); }));
}

}  // namespace
}  // namespace korvel::testing
