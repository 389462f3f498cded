// A video handed over by the desktop plays in the running app's document viewer and leaves its
// progress under its own path when the user goes back.
#include <gtest/gtest.h>

#include "app/features/doc_viewer/ui/doc_viewer.h"
#include "app/features/doc_viewer/video/ui/video_viewer.h"
#include "app/features/watch_history/base_watch_history.h"
#include "tests/app_ui/app_ui_fixture.h"
#include "tests/player/media_fixture.h"

namespace korvel::appui {
namespace {

// The file's path is both what is opened and the key its progress is looked up by, so the test
// follows one string from the hand-over to the history.
TEST_F(AppUi, AHandedOverVideoPlaysInTheAppAndKeepsItsPlaceByPath) {
  json user = server->createUser("viewer@example.com", "password123", "Viewer");
  start({}, &user);
  const std::string movie = test::testMedia().movie;
  runningApp()->openFile(movie);
  DocViewer* doc = nullptr;
  ASSERT_TRUE(test::pumpUntil([&] {
    doc = dynamic_cast<DocViewer*>(router().rootNavigator().top());
    return doc && doc->shown() == "video";
  }));
  auto* viewer = dynamic_cast<VideoViewer*>(doc->viewer());
  ASSERT_TRUE(viewer);
  ASSERT_TRUE(test::pumpUntil([&] { return viewer->videoArea().framesDrawn() >= 2; }, 15000));
  // Playing past this point before the pause is what lets the check below ask for a progress of 25
  // or more.
  ASSERT_TRUE(test::pumpUntil([&] { return viewer->state().player().state().position >= 2.2; }, 15000));
  viewer->state().player().pause();
  viewer->controls().poke();
  screenshot("video_hand_over.png");

  ASSERT_TRUE(test::click(*test::findByName(*viewer, "Back", true)));
  // The viewer has left the stack after this, so doc and viewer must not be used any more.
  ASSERT_TRUE(test::pumpUntil([&] { return !dynamic_cast<DocViewer*>(router().rootNavigator().top()); }));
  auto history = BaseWatchHistory::instance();
  ASSERT_TRUE(history);
  std::vector<WatchHistory> found;
  // The progress may be saved some time after the page closes, so the history is asked until an
  // entry appears.
  ASSERT_TRUE(test::pumpUntil([&] {
    found = blockOn(history->getItemWatchHistory({WatchHistoryGetRequest{movie, std::nullopt}}));
    return !found.empty();
  }));
  EXPECT_GE(found[0].progress, 25);
  EXPECT_TRUE(blockOn(history->getItemWatchHistory({WatchHistoryGetRequest{"external", std::nullopt}})).empty());
  // Players are torn down in the background; waiting keeps this one from running on into the next
  // test.
  EXPECT_TRUE(test::pumpUntil([] { return player::Player::teardownsInFlight() == 0; }, 10000));
}

}  // namespace
}  // namespace korvel::appui
