// The embedding layer: the view loading the app library and running its entry routine, method
// channels, and the registry the runner registers its plugins on.
#include <gtest/gtest.h>

#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include "platform/embed/method_channel.h"
#include "platform/plugins/file_selector_plugin.h"
#include "platform/plugins/media_player_libraries_plugin.h"
#include "platform/plugins/screen_info_plugin.h"
#include "platform/plugins/sqlite_libraries_plugin.h"
#include "platform/plugins/url_launcher_plugin.h"
#include "platform/plugins/video_output_plugin.h"
#include "platform/plugins/window_manager_plugin.h"
#include "tests/runner/gui_fixture.h"

using namespace korvel;
using namespace korvel::runner_test;
using nlohmann::json;

class RunnerEngineView : public ::testing::Test {
 protected:
  // Once for the whole suite, before its first test, because the tests create GTK widgets straight
  // away.
  static void SetUpTestSuite() { requireDisplay(); }
};

TEST_F(RunnerEngineView, EntryRoutineRunsOnceWithTheProjectsArgumentsOnceTheViewIsPlaced) {
  RunnerTestAppRecord* record = testAppRecord();
  ASSERT_NE(record, nullptr);
  int before = record->calls;

  // The runner hands over a GLib string vector and frees its own copy later.
  gchar** argv = g_strsplit("/home/u/Books/Report.final.pdf|second arg||--flag", "|", -1);
  auto project = std::make_shared<embed::Project>("/opt/korvel/data", RUNNER_TEST_APP);
  project->setEntryArguments(argv);
  // Freed before the entry routine runs, so the project has to hold its own copy of the strings.
  g_strfreev(argv);

  Gtk::Window window;
  auto* view = Gtk::manage(new embed::EngineView(project));
  project.reset();  // the view keeps what it needs
  EXPECT_EQ(record->calls, before) << "the entry routine waits for the next turn of the loop";
  EXPECT_TRUE(view->loadError().empty()) << view->loadError();
  window.add(*view);
  window.show_all();

  ASSERT_TRUE(pumpUntil([&] { return record->calls == before + 1; }, 5000));
  // The wait above ends at the first call; this extra time lets a wrong second call show up in the
  // count.
  settle(50);
  EXPECT_EQ(record->calls, before + 1);
  EXPECT_EQ(record->host, static_cast<embed::AppHost*>(view));
  EXPECT_EQ(record->arguments,
            (std::vector<std::string>{"/home/u/Books/Report.final.pdf", "second arg", "", "--flag"}));
  // Holds because the routine waits for the loop, and the view was added to the window before the
  // loop turned.
  EXPECT_TRUE(record->hadWindowAtEntry);
  EXPECT_EQ(view->window(), &window);
  EXPECT_EQ(view->assetsPath(), "/opt/korvel/data");
  ASSERT_NE(view->get_child(), nullptr);
  EXPECT_EQ(view->get_child()->get_name(), "RunnerTestAppRoot");
}

TEST_F(RunnerEngineView, TabWalksTheAppsControlsAndNeverStopsOnTheViewThatHostsThem) {
  RunnerTestAppRecord* record = testAppRecord();
  ASSERT_NE(record, nullptr);
  int before = record->calls;
  auto project = std::make_shared<embed::Project>("/opt/korvel/data", RUNNER_TEST_APP);
  Gtk::Window window;
  auto* view = Gtk::manage(new embed::EngineView(project));
  window.add(*view);
  window.show_all();
  view->grab_focus();  // as the runner does before the app has built anything
  ASSERT_TRUE(pumpUntil([&] { return record->calls == before + 1; }, 5000));

  // The controls live on the stack and are not managed, so the test owns them and has to detach
  // them at its end.
  Gtk::Box root;
  Gtk::Button first("First"), second("Second");
  root.add(first);
  root.add(second);
  view->setRoot(root);
  root.show_all();
  // Tab only moves on from a control whose window has the keyboard.
  window.present();
  // Presenting only asks for activation; the window becomes active later, through events the loop
  // has to handle.
  ASSERT_TRUE(pumpUntil([&] { return window.is_active(); }, 5000));
  settle(50);
  // What the Tab key does.
  auto tab = [&] {
    // Emits GtkWindow's own key-binding signal, so focus moves without a real key event. The
    // returned widget is the new focus, or null when nothing has it.
    g_signal_emit_by_name(window.gobj(), "move-focus", GTK_DIR_TAB_FORWARD);
    return window.get_focus();
  };
  EXPECT_EQ(tab(), &first);
  EXPECT_EQ(tab(), &second);
  EXPECT_EQ(tab(), &first) << "round the app's controls, without a stop on the view";
  // Takes the root out while it still exists; the local controls are destroyed before the window
  // that holds the view.
  view->remove();
}

// The first path does not exist, so loading fails and the error must name the file. The second is
// a real library, and there the error must name korvel_app_main.
TEST_F(RunnerEngineView, ALibraryThatCannotBeStartedIsReportedInTheViewAndNothingRuns) {
  struct Case {
    std::string library;
    std::string expectedInError;
  } cases[] = {
      {"/nonexistent/lib/libapp.so", "/nonexistent/lib/libapp.so"},
      {std::string(KORVEL_BUILD_DIR) + "/bundle/lib/libkorvel_platform.so", "korvel_app_main"},
  };
  for (const auto& c : cases) {
    auto* view = Gtk::manage(new embed::EngineView(std::make_shared<embed::Project>("/x", c.library)));
    Gtk::Window window;
    window.add(*view);
    window.show_all();
    // Nothing is expected to happen, so there is no condition to wait for; the loop just gets time
    // in which a wrong entry call would run.
    settle(50);
    EXPECT_FALSE(view->entryCalled());
    EXPECT_NE(view->loadError().find(c.expectedInError), std::string::npos) << view->loadError();
    // The cast gives null both for an empty view and for a child of another type, so the assertion
    // covers the two.
    auto* label = dynamic_cast<Gtk::Label*>(view->get_child());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->get_text(), view->loadError());
  }
}

TEST_F(RunnerEngineView, RootWidgetReplacesThePreviousOne) {
  HostedView hosted(false);
  auto* first = Gtk::manage(new Gtk::Label("first"));
  auto* second = Gtk::manage(new Gtk::Label("second"));
  hosted.view->setRoot(*first);
  // A managed widget can be deleted once its container lets it go, so first must not be used after
  // this line.
  hosted.view->setRoot(*second);
  EXPECT_EQ(hosted.view->get_child(), second);
  EXPECT_TRUE(second->get_visible());
  // Taking the child out and adding it again could destroy it, as the view may hold the last
  // reference.
  hosted.view->setRoot(*second);  // the same root again keeps it
  EXPECT_EQ(hosted.view->get_child(), second);
}

namespace {
// The parameters are taken by value because the coroutine goes on after the sleep, when the
// references given to the handler may no longer be valid.
Task<json> echoLater(std::string method, json args) {
  // Suspends before every outcome, so answers and exceptions come out of a resumed coroutine and
  // not directly from the handler call.
  co_await korvel::sleep(20);
  if (method == "echo") co_return json{{"method", method}, {"args", args}};
  if (method == "fail") throw std::invalid_argument("bad input: " + args.dump());
  throw embed::MethodNotImplemented(method);
}

// Returns the exception's text, or a marker that matches no expected message, so a call that
// wrongly succeeds fails the comparison. Anything not derived from std::exception passes through.
template <typename F>
std::string failureOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}
}  // namespace

TEST(RunnerMethodChannel, AnswersFailuresAndUnknownMethodsTravelBackToTheCaller) {
  embed::MethodChannel channel("test/echo");
  EXPECT_THROW(blockOn(channel.invoke("echo")), embed::MethodNotImplemented);  // no handler yet

  channel.setHandler([](const std::string& m, const json& a) { return echoLater(m, a); });
  EXPECT_EQ(blockOn(channel.invoke("echo", {{"value", 1}})),
            (json{{"method", "echo"}, {"args", {{"value", 1}}}}));

  EXPECT_THROW(blockOn(channel.invoke("fail", json::array({1, 2}))), std::invalid_argument);
  // Run a second time to check the text, since EXPECT_THROW sees only the type. dump() writes the
  // array without spaces, which gives "[1,2]".
  EXPECT_EQ(failureOf([&] { blockOn(channel.invoke("fail", json::array({1, 2}))); }), "bad input: [1,2]");

  // Caught by hand to inspect the exception's fields. ADD_FAILURE records a failure without
  // throwing, so the handler below cannot swallow it.
  try {
    blockOn(channel.invoke("nope"));
    ADD_FAILURE() << "an unknown method must fail";
  } catch (const embed::MethodNotImplemented& e) {
    EXPECT_EQ(e.method(), "nope");
    // The handler threw with the method name alone, so the channel's name has to be added on the
    // way back to the caller.
    EXPECT_EQ(e.channel(), "test/echo");
    EXPECT_NE(std::string(e.what()).find("test/echo"), std::string::npos);
  }
}

TEST(RunnerMethodChannel, ACallInFlightKeepsTheHandlerItStartedWith) {
  embed::MethodChannel channel("test/swap");
  channel.setHandler([](const std::string& m, const json& a) { return echoLater(m, a); });
  json first;
  bool done = false;
  // The lambda captures nothing: it is a temporary, gone after this statement, while its coroutine
  // is still suspended. What it needs comes as parameters, which the coroutine keeps; the locals
  // they refer to must live until done is set.
  spawn([](embed::MethodChannel& ch, json& out, bool& flag) -> Task<void> {
    out = co_await ch.invoke("echo", "old");
    // Set after the result is stored, so a true flag means first is filled.
    flag = true;
  }(channel, first, done));
  channel.setHandler({});  // removed while the first call sleeps
  ASSERT_TRUE(pumpUntil([&] { return done; }, 2000));
  EXPECT_EQ(first["args"], "old");
  EXPECT_FALSE(channel.hasHandler());
  // A new call finds no handler, so an empty one counts as none; only the call already under way
  // kept the old one.
  EXPECT_THROW(blockOn(channel.invoke("echo")), embed::MethodNotImplemented);
}

TEST_F(RunnerEngineView, RunnerRegistersTheSevenPluginsInOrderEachOnItsOwnChannel) {
  HostedView hosted(true);
  const auto& registry = hosted.view->registry();
  std::vector<std::pair<std::string, std::string>> expected = {
      {plugins::kFileSelectorPlugin, plugins::kFileSelectorChannel},
      {plugins::kMediaPlayerLibrariesPlugin, plugins::kMediaPlayerLibrariesChannel},
      {plugins::kVideoOutputPlugin, plugins::kVideoOutputChannel},
      {plugins::kScreenInfoPlugin, plugins::kScreenInfoChannel},
      {plugins::kSqliteLibrariesPlugin, plugins::kSqliteLibrariesChannel},
      {plugins::kUrlLauncherPlugin, plugins::kUrlLauncherChannel},
      {plugins::kWindowManagerPlugin, plugins::kWindowManagerChannel},
  };
  // Stops the test on a wrong count, since the loop indexes plugins() by the expected list's
  // length.
  ASSERT_EQ(registry.plugins().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(registry.plugins()[i], expected[i].first) << "position " << i;
    // Compares the whole list, so a plugin holding an extra channel fails too.
    EXPECT_EQ(registry.channelsOf(expected[i].first), std::vector<std::string>{expected[i].second});
    EXPECT_TRUE(hosted.view->channel(expected[i].second).hasHandler()) << expected[i].second;
  }
  // The file-open channel is the app's to serve; the runner leaves it alone.
  EXPECT_FALSE(hosted.view->channel("media.korvel.client/file").hasHandler());
}
