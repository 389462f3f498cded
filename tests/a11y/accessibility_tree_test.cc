// The accessibility tree as a screen reader reads it: the app runs with an accessibility bus of the
// test's own, and a real AT-SPI client (atspi_tree.py, in its own process) reads what is showing on
// the sign-in page, Home, the item page, the streams sheet, the player and the downloads tab.
// Every control a user can act on has a role, a name and the focusable state; posters are described
// by their item's name; progress gives its value; dialogs are modal and titled.
#include <gio/gio.h>
#include <unistd.h>

#include <memory>

#include "app/features/doc_viewer/video/ui/video_viewer.h"
#include "app/features/downloads/download_service.h"
#include "app/features/downloads/stream_downloads_state.h"
#include "app/pages/download_page.h"
#include "peers/download_server/download_server.h"
#include "peers/torrent_engine_stand_in/torrent_engine_stand_in.h"
#include "platform/player/player.h"
#include "tests/a11y/accessibility_bus.h"
#include "app/features/library_list/ui/continue_watching_row.h"
#include "app/features/watch_history/base_watch_history.h"
#include "app/pages/home_tab_page.h"
#include "tests/app_ui/demo_account_fixture.h"
#include "tests/app_ui/screens_fixture.h"
#include "tests/downloads/downloads_fixture.h"
#include "tests/player/media_fixture.h"

namespace korvel::appui {
namespace {

struct Tree {
  json nodes = json::array();
  std::vector<std::string> problems;
  std::string error;

  std::vector<json> all(const std::string& role) const {
    std::vector<json> out;
    for (const auto& n : nodes)
      if (n.value("role", "") == role) out.push_back(n);
    return out;
  }
  const json* find(const std::string& role, const std::string& name) const {
    for (const auto& n : nodes)
      if (n.value("role", "") == role && n.value("name", "") == name) return &n;
    return nullptr;
  }
  std::string roles() const {
    std::string out;
    for (const auto& n : nodes)
      out += n.value("role", "?") + " '" + n.value("name", "") + "' '" + n.value("description", "") + "'\n";
    return out;
  }
};

// One bus for the whole program, up before GTK starts (its bridge looks for the bus once, when
// GTK starts) and stopped when the program's tests are done. Run one test per program, as CTest
// does: a second app started in the same program meets the bridge still holding the first one's
// accessibles.
struct BusEnvironment : ::testing::Environment {
  void SetUp() override {
    g_unsetenv("NO_AT_BRIDGE");
    g_unsetenv("GTK_A11Y");
    bus = std::make_unique<a11y_test::AccessibilityBus>();
  }
  void TearDown() override { bus.reset(); }
  static std::unique_ptr<a11y_test::AccessibilityBus> bus;
};
std::unique_ptr<a11y_test::AccessibilityBus> BusEnvironment::bus;
::testing::Environment* const busEnvironment = ::testing::AddGlobalTestEnvironment(new BusEnvironment);

// Any app fixture, with a reader of its tree.
template <class Base>
struct ReadByScreenReader : Base {
  void SetUp() override {
    auto& bus = BusEnvironment::bus;
    ASSERT_TRUE(bus && bus->up()) << (bus ? bus->error() : "no bus");
    Base::SetUp();
  }

  // What the client reads now. The app answers it from this loop, so the loop runs meanwhile.
  Tree read() {
    test::settle();
    std::string script = std::string(KORVEL_SOURCE_DIR) + "/tests/a11y/atspi_tree.py";
    std::string pid = std::to_string(getpid());
    const char* argv[] = {"/usr/bin/python3", script.c_str(), pid.c_str(), "120", nullptr};
    Tree tree;
    GError* error = nullptr;
    GSubprocess* reader = g_subprocess_newv(argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE), &error);
    if (!reader) {
      tree.error = error->message;
      g_error_free(error);
      return tree;
    }
    struct Result {
      bool done = false;
      gchar* out = nullptr;
      gchar* err = nullptr;
    } result;
    g_subprocess_communicate_utf8_async(
        reader, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          auto* r = static_cast<Result*>(data);
          g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), res, &r->out, &r->err, nullptr);
          r->done = true;
        },
        &result);
    if (!test::pumpUntil([&] { return result.done; }, 240000)) {
      g_subprocess_force_exit(reader);
      test::pumpUntil([&] { return result.done; }, 10000);
      tree.error = "the reader did not finish";
    }
    g_object_unref(reader);
    std::string out = result.out ? result.out : "", err = result.err ? result.err : "";
    g_free(result.out);
    g_free(result.err);
    if (!tree.error.empty()) return tree;
    json parsed = json::parse(out, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
      tree.error = "unreadable report: " + out + err;
      return tree;
    }
    if (parsed.contains("error")) {
      tree.error = parsed["error"].get<std::string>() + err;
      return tree;
    }
    tree.nodes = parsed["nodes"];
    for (const auto& p : parsed["problems"]) tree.problems.push_back(p);
    return tree;
  }

  // Reads the screen and reports every gap; the tree is returned for the screen's own checks.
  Tree expectAccessible(const std::string& screen) {
    SCOPED_TRACE(screen);
    Tree tree = read();
    EXPECT_TRUE(tree.error.empty()) << tree.error;
    for (const auto& p : tree.problems) ADD_FAILURE() << screen << ": " << p;
    EXPECT_FALSE(tree.nodes.empty());
    return tree;
  }

};

using AccessibilityTree = ReadByScreenReader<ScreensUi>;

TEST_F(AccessibilityTree, SignInPage) {
  start();
  ASSERT_TRUE(waitForPage("SignInPage"));
  Tree tree = expectAccessible("sign-in");
  // The fields are named by their hints (a screen reader reads no placeholder).
  EXPECT_TRUE(tree.find("text", "Username")) << tree.roles();
  EXPECT_TRUE(tree.find("password text", "Password")) << tree.roles();
  for (const char* b : {"Sign In", "Sign Up", "Forgot password?", "Show"}) EXPECT_TRUE(tree.find("push button", b)) << b;
  // The fields' icons only decorate: they are not offered as something to press.
  for (const auto& icon : tree.all("icon")) EXPECT_TRUE(icon["actions"].empty()) << icon.dump();
}

// A download of the first stream that stays paused partway, so its progress holds still.
struct WithADownload : AccessibilityTree {
  peers::DownloadServer files;
  void SetUp() override {
    AccessibilityTree::SetUp();
    DownloadService::setInstance(std::make_shared<DownloadService>(Downloader::create(testing::quickOptions(dir))));
    files.serve("/film.mp4", peers::ServedFile{.body = peers::DownloadServer::pattern(1 << 20, 2), .chunkDelayMs = 50,
                                               .chunkSize = 4 * 1024});
    addon.replyJson("/stream/movie/tt1.json",
                    {{"streams", {{{"title", "Direct"}, {"url", files.url("/film.mp4")}},
                                  {{"title", "Other"}, {"url", files.url("/other.mp4")}}}}});
    addon.replyJson("/meta/movie/tt1.json",
                    {{"meta", {{"id", "tt1"}, {"type", "movie"}, {"name", "A Film"}, {"year", "2021"},
                               {"description", "Something happens."},
                               {"credits_cast", {{{"id", 1}, {"name", "Ada Lovelace"}, {"character", "Herself"}}}}}}});
    addLibrary("Films", 0);
  }
  void TearDown() override {
    if (auto service = DownloadService::instance()) service->dispose();
    AccessibilityTree::TearDown();
  }
  // Starts the download of `url` and pauses it once some of it has come.
  void downloadAndPause(const std::string& url) {
    auto service = DownloadService::instance();
    auto task = testing::taskFor(StreamDownloadsState::taskIdFor(url), url, "Film.mp4");
    blockOn(service->startDownload(task));
    auto status = [&] {
      auto r = blockOn(service->getById(task.taskId));
      return r ? r->status : TaskStatus::canceled;
    };
    ASSERT_TRUE(test::pumpUntil([&] {
      auto r = blockOn(service->getById(task.taskId));
      return r && r->status == TaskStatus::running && r->progress > 0;
    }, 60000));
    blockOn(service->pauseDownload(task));
    ASSERT_TRUE(test::pumpUntil([&] { return status() == TaskStatus::paused; }, 60000));
  }
};

TEST_F(WithADownload, HomeTheItemPageAndItsStreamsSheet) {
  ASSERT_TRUE(openHome());
  Tree home = expectAccessible("home");
  for (const char* tab : {"Home", "Search", "Downloads", "Settings"}) EXPECT_TRUE(home.find("push button", tab)) << tab;
  // Each poster card reads as its item's name, described by it.
  for (int n = 1; n <= 4; ++n) {
    std::string name = "Item " + std::to_string(n);
    const json* card = home.find("push button", name);
    ASSERT_TRUE(card) << name << "\n" << home.roles();
    EXPECT_EQ((*card)["description"], name);
  }

  auto* item = openItem();
  ASSERT_TRUE(item);
  ASSERT_TRUE(test::pumpUntil([&] { return test::showsText(*item, "Ada Lovelace"); }));
  Tree page = expectAccessible("item page");
  EXPECT_TRUE(page.find("push button", "Play")) << page.roles();
  // The poster and the cast's pictures are images described by what they show.
  for (const char* picture : {"A Film", "Ada Lovelace"}) {
    const json* image = page.find("image", picture);
    ASSERT_TRUE(image) << picture << "\n" << page.roles();
    EXPECT_EQ((*image)["description"], picture);
  }

  downloadAndPause(files.url("/film.mp4"));
  auto* sheet = openStreams(*item);
  ASSERT_TRUE(sheet);
  Tree streams = expectAccessible("streams sheet");
  for (const char* b : {"Close", "Direct", "Other"}) EXPECT_TRUE(streams.find("push button", b)) << b << "\n" << streams.roles();
}

TEST_F(WithADownload, TheDownloadsTab) {
  start({}, &account);
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  ASSERT_TRUE(router().go("/downloads"));
  ASSERT_TRUE(waitForPage("DownloadPage"));
  downloadAndPause(files.url("/film.mp4"));
  auto& page = *shownAs<DownloadPage>();
  page.state().refreshDownloads();  // a task started elsewhere shows at the next refresh
  ASSERT_TRUE(test::pumpUntil([&] { return test::showsText(page, "Paused"); }, 30000));
  Tree tab = expectAccessible("downloads tab");
  for (const char* b : {"Resume", "Show in folder", "New Download"}) EXPECT_TRUE(tab.find("push button", b)) << b;
  // The paused bar says how far the file got: partway, as the row's size line says.
  auto bars = tab.all("progress bar");
  ASSERT_EQ(bars.size(), 1u) << tab.roles();
  const json& value = bars[0]["value"];
  ASSERT_TRUE(value.is_object()) << bars[0].dump();
  EXPECT_GT(value["current"].get<double>(), value["min"].get<double>());
  EXPECT_LT(value["current"].get<double>(), value["max"].get<double>());

  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(page, "New Download", true)));
  ASSERT_TRUE(test::pumpUntil([&] { return test::findByName(window(), "Check URL", true) != nullptr; }));
  Tree dialog = expectAccessible("new download dialog");
  EXPECT_TRUE(dialog.find("text", "Paste your download URL here")) << dialog.roles();
  for (const char* b : {"Check URL", "Cancel", "Download"}) EXPECT_TRUE(dialog.find("push button", b)) << b;
  // Closed before the app goes: a dialog still open when its page is torn down calls back into
  // the gone page (noted for the downloads page's owner).
  ASSERT_TRUE(test::click(*test::findAs<Gtk::Button>(window(), "Cancel", true)));
  EXPECT_TRUE(test::pumpUntil([&] { return test::findByName(window(), "Check URL", true) == nullptr; }));
}

using DemoHome = ReadByScreenReader<DemoAccountUi>;

TEST_F(DemoHome, ContinueWatchingRingsGiveHowMuchWasWatched) {
  startSignedInToDemo({});
  auto& row = *shownAs<HomeTabPage>()->continueWatching();
  ASSERT_TRUE(test::pumpUntil([&] { return row.state().loaded(); }, 30000));
  blockOn(BaseWatchHistory::instance()->saveWatchHistory(WatchHistory{"kdm2", std::nullopt, std::nullopt, 40, 600}));
  row.state().reload();
  ASSERT_TRUE(test::pumpUntil([&] { return row.cards().size() == 1; }, 30000));
  Tree home = expectAccessible("home with continue watching");
  const json* ring = home.find("progress bar", "40% watched");
  ASSERT_TRUE(ring) << home.roles();
  ASSERT_TRUE((*ring)["value"].is_object()) << ring->dump();
  EXPECT_NEAR((*ring)["value"]["current"].get<double>(), 0.4, 1e-6);
  EXPECT_DOUBLE_EQ((*ring)["value"]["min"].get<double>(), 0.0);
  EXPECT_DOUBLE_EQ((*ring)["value"]["max"].get<double>(), 1.0);
}

struct ThePlayer : AccessibilityTree {
  peers::TorrentEngineStandIn engine;
  VideoViewer* viewer = nullptr;
  void TearDown() override {
    while (router().rootNavigator().canPop()) router().rootNavigator().pop();
    test::pumpFor(50);
    EXPECT_TRUE(test::pumpUntil([] { return player::Player::teardownsInFlight() == 0; }, 30000));
    AccessibilityTree::TearDown();
  }
};

TEST_F(ThePlayer, Controls) {
  start({}, &account);
  ASSERT_TRUE(waitForPage("HomeTabPage"));
  VideoViewerServices services = VideoViewerServices::fromApp();
  services.options.player.ao = "null";
  // The controls stay up while the tree is read.
  services.controls.hideAfterMs = 600000;
  viewer = Gtk::manage(new VideoViewer(std::make_shared<FileSource>("Movie", "tt1", test::testMedia().movie),
                                       std::nullopt, nullptr, std::nullopt, std::nullopt, services));
  router().rootNavigator().push(std::make_unique<WidgetPage>(viewer, "Player"));
  ASSERT_TRUE(test::pumpUntil([&] { return viewer->videoArea().framesDrawn() >= 2 && viewer->state().defaultsApplied(); },
                              60000));
  viewer->state().player().pause();
  ASSERT_TRUE(test::pumpUntil([&] { return viewer->state().player().state().paused; }, 30000));
  viewer->controls().show();
  Tree controls = expectAccessible("player");
  for (const char* b : {"Back", "Play", "Previous", "Next", "Subtitles", "Audio track", "Full screen", "Always on top"})
    EXPECT_TRUE(controls.find("push button", b)) << b << "\n" << controls.roles();
  // The position and the volume are sliders that give their values.
  for (const char* slider : {"Position", "Volume"}) {
    const json* s = controls.find("slider", slider);
    ASSERT_TRUE(s) << slider << "\n" << controls.roles();
    ASSERT_TRUE((*s)["value"].is_object()) << s->dump();
    EXPECT_GT((*s)["value"]["max"].get<double>(), (*s)["value"]["min"].get<double>()) << slider;
  }
}

}  // namespace
}  // namespace korvel::appui
