// The real korvel_client executable, started the way a user starts it, in a scratch bundle
// whose lib/libapp.so is the stand-in app: it reports what reached it and closes the window.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include <glib/gstdio.h>

#include "platform/plugins/file_selector_plugin.h"
#include "platform/plugins/media_player_libraries_plugin.h"
#include "platform/plugins/screen_info_plugin.h"
#include "platform/plugins/sqlite_libraries_plugin.h"
#include "platform/plugins/url_launcher_plugin.h"
#include "platform/plugins/video_output_plugin.h"
#include "platform/plugins/window_manager_plugin.h"
#include "tests/runner/session_bus.h"

using nlohmann::json;

namespace {

// Runs the client as a separate process and judges it from outside, by its exit status and a JSON
// report. Each test builds a ScratchBundle, start launches the copied executable with the report's
// path in its environment, finish waits for the exit, and readReport then parses the report. That
// order matters, because a report read before the process has ended could be absent or incomplete.
// Reading also deletes the report, which the bundle's destructor needs, since it can remove only
// empty folders.
class ScratchBundle {
 public:
  ScratchBundle() {
    g_autofree gchar* dir = g_dir_make_tmp("korvel-bundle-XXXXXX", nullptr);
    // The string takes its own copy; g_autofree releases GLib's buffer when the constructor
    // returns.
    _dir = dir;
    g_mkdir_with_parents((_dir + "/lib").c_str(), 0700);
    g_mkdir_with_parents((_dir + "/data").c_str(), 0700);
    // A copy, not a link: the client finds lib/ beside its own resolved path.
    std::ifstream in(KORVEL_CLIENT_PATH, std::ios::binary);
    // The temporary stream closes at the end of this statement. The copy must not still be open
    // for writing when it is started, or Linux refuses to execute it.
    std::ofstream(client(), std::ios::binary) << in.rdbuf();
    g_chmod(client().c_str(), 0700);
    std::string platformLib = std::string(KORVEL_BUILD_DIR) + "/bundle/lib/libkorvel_platform.so";
    // Links are enough for the libraries, and removing them later leaves the built files alone.
    symlink(platformLib.c_str(), (_dir + "/lib/libkorvel_platform.so").c_str());
    symlink(RUNNER_TEST_APP, (_dir + "/lib/libapp.so").c_str());
  }
  // Files go first, then lib and data, then the folder itself, because g_rmdir refuses a folder
  // with content. Whatever else a test puts in the bundle it must remove itself, or the folder
  // stays behind.
  ~ScratchBundle() {
    for (const char* f : {"/lib/libkorvel_platform.so", "/lib/libapp.so", "/korvel_client"}) g_remove((_dir + f).c_str());
    for (const char* d : {"/lib", "/data"}) g_rmdir((_dir + d).c_str());
    g_rmdir(_dir.c_str());
  }
  std::string client() const { return _dir + "/korvel_client"; }
  const std::string& dir() const { return _dir; }

 private:
  std::string _dir;
};

struct Started {
  GPid pid = 0;
  std::string report;
};

// Starts the client without waiting for it. No shell is involved, so an argument such as "a b" or
// "" arrives as one argument. Each run must be passed to finish, which collects the child.
Started start(const ScratchBundle& bundle, const std::vector<std::string>& args, const std::string& reportName) {
  Started run;
  run.report = bundle.dir() + "/" + reportName;
  std::vector<std::string> envStrings;
  gchar** environment = g_get_environ();
  // An inherited report path is dropped, so that the one added below is the only entry of that
  // name.
  for (gchar** p = environment; *p; ++p)
    if (!g_str_has_prefix(*p, "RUNNER_TEST_APP_REPORT=")) envStrings.emplace_back(*p);
  g_strfreev(environment);
  envStrings.push_back("RUNNER_TEST_APP_REPORT=" + run.report);
  std::vector<char*> env, argv;
  // Pointers are taken only once envStrings is complete; a later push_back could move the strings
  // and leave them dangling. The same holds for argCopies below.
  for (auto& s : envStrings) env.push_back(s.data());
  env.push_back(nullptr);
  std::string exe = bundle.client();
  argv.push_back(exe.data());
  std::vector<std::string> argCopies = args;
  for (auto& a : argCopies) argv.push_back(a.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  // The null working directory makes the child inherit this process's current folder, which the
  // file-opening test relies on. DO_NOT_REAP_CHILD leaves the exit status for waitpid in finish.
  if (!g_spawn_async(nullptr, argv.data(), env.data(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &run.pid, &error)) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  return run;
}

// The exit status, or -1 when the client had to be killed after `timeoutMs`.
int finish(Started& run, int timeoutMs = 20000) {
  // Polls every 20 ms, so the default of 20000 allows 1000 polls. Call it once per run: after the
  // child is collected its pid no longer refers to it.
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    int status = 0;
    // WNOHANG returns 0 while the child runs. A client ended by a signal gives -2, distinct from
    // the timeout's -1 and from real exit codes, which are 0 to 255.
    if (waitpid(run.pid, &status, WNOHANG) == run.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    g_usleep(20000);
  }
  kill(run.pid, SIGKILL);
  // Blocks until the killed child is collected, so no zombie is left.
  waitpid(run.pid, nullptr, 0);
  return -1;
}

// A missing or empty report gives a null value, which the callers' is_object checks turn into a
// plain test failure. Malformed text makes parse throw, but by then the file is already removed.
json readReport(const Started& run) {
  std::ifstream in(run.report);
  std::stringstream text;
  text << in.rdbuf();
  g_remove(run.report.c_str());
  return text.str().empty() ? json() : json::parse(text.str());
}

}  // namespace

TEST(RunnerClientProcess, ArgumentsAfterTheProgramNameReachTheEntryRoutineUnchangedAndInOrder) {
  ScratchBundle bundle;
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"/home/u/Books/Report.final.pdf"},
      // Options GApplication would act on, were its own command-line handling to run.
      {"--gapplication-service", "--help", "a b", "", "ünï"},
  };
  // The cases can share one report name because readReport deletes the file: a run that writes
  // nothing yields null, not the previous case's report.
  for (const auto& args : cases) {
    Started run = start(bundle, args, "report.json");
    EXPECT_EQ(finish(run), 0);
    json report = readReport(run);
    ASSERT_TRUE(report.is_object()) << "no report for " << json(args).dump();
    // For the first case json(args) is the empty array, so a null or absent list would not pass.
    EXPECT_EQ(report["arguments"], json(args));
    EXPECT_EQ(report["assetsPath"], bundle.dir() + "/data");
  }
}

TEST(RunnerClientProcess, OpensOneWindowAt1280x720WithThePlainTitleAndThePluginsInOrder) {
  ScratchBundle bundle;
  Started run = start(bundle, {}, "report.json");
  EXPECT_EQ(finish(run), 0);
  json report = readReport(run);
  ASSERT_TRUE(report.is_object());

  // Xvfb runs no window manager: an X11 screen whose manager is not "GNOME Shell".
  EXPECT_EQ(report["window"], (json{{"title", "korvel_client"},
                                    {"width", 1280},
                                    {"height", 720},
                                    {"headerBar", false},
                                    {"headerBarTitle", ""}}));

  using namespace korvel::plugins;
  // JSON arrays compare by position, so a plugin registered out of turn fails, as does one with a
  // second channel.
  json expected = json::array();
  for (auto [name, channel] : {std::pair{kFileSelectorPlugin, kFileSelectorChannel},
                               {kMediaPlayerLibrariesPlugin, kMediaPlayerLibrariesChannel},
                               {kVideoOutputPlugin, kVideoOutputChannel},
                               {kScreenInfoPlugin, kScreenInfoChannel},
                               {kSqliteLibrariesPlugin, kSqliteLibrariesChannel},
                               {kUrlLauncherPlugin, kUrlLauncherChannel},
                               {kWindowManagerPlugin, kWindowManagerChannel}})
    expected.push_back({{"name", name}, {"channels", {channel}}});
  EXPECT_EQ(report["plugins"], expected);

  // The app's first calls find their native halves already registered.
  EXPECT_TRUE(report["sqlite"]["ok"]["version"].is_string()) << report["sqlite"].dump();
  // The value is read, set and read again. The false beforehand is what shows that the true
  // afterwards came from the call; the setter itself answers null.
  EXPECT_EQ(report["alwaysOnTopBefore"], (json{{"ok", false}}));
  EXPECT_EQ(report["setAlwaysOnTop"], (json{{"ok", nullptr}}));
  EXPECT_EQ(report["alwaysOnTopAfter"], (json{{"ok", true}}));
  EXPECT_GE(report["monitors"]["ok"].size(), 1u) << report["monitors"].dump();
  EXPECT_EQ(report["fileOpenChannelHasHandler"], false);
}

TEST(RunnerClientProcess, TwoStartsOnOneSessionBusAreIndependentInstances) {
  korvel::runner_test::PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << bus.error();
  ScratchBundle bundle;
  // Both are started before either is waited for, so that they can run side by side. They share
  // the bundle, hence the separate report names.
  Started first = start(bundle, {"first"}, "first.json");
  Started second = start(bundle, {"second", "2"}, "second.json");
  EXPECT_EQ(finish(first), 0);
  // If the second client ends while the first is still being waited for, its status is kept until
  // this call collects it.
  EXPECT_EQ(finish(second), 0);
  json a = readReport(first), b = readReport(second);
  // A unique application would have handed the second command line to the first instance.
  EXPECT_EQ(a["arguments"], json({"first"}));
  // Two plain strings make an array; the library builds an object only when each element is itself
  // a pair with a string key.
  EXPECT_EQ(b["arguments"], json({"second", "2"}));
  EXPECT_EQ(a["window"]["width"], 1280);
  EXPECT_EQ(b["window"]["width"], 1280);
  EXPECT_EQ(bus.children(), "") << "a service was started on the test's bus and may outlive it";
  // Each is the primary instance of a non-unique application, registered on the same bus.
  for (const json* r : {&a, &b})
    EXPECT_EQ((*r)["application"], (json{{"id", "media.korvel.korvel_client"},
                                         {"nonUnique", true},
                                         {"registered", true},
                                         {"remote", false}}));
}

TEST(RunnerClientProcess, ExistingFileArgumentsAreOpenedOnceTheFirstScreenIsShownAsAbsolutePathsInOrder) {
  ScratchBundle bundle;
  const std::string pdf = bundle.dir() + "/Report.final.pdf", movie = bundle.dir() + "/clip one.mkv";
  // The length -1 means the text runs up to its terminating null.
  g_file_set_contents(pdf.c_str(), "%PDF-1.4", -1, nullptr);
  g_file_set_contents(movie.c_str(), "x", -1, nullptr);
  // Relative to the folder the client starts in; the missing file, the folder and the option are
  // not files to open.
  g_autofree gchar* cwd = g_get_current_dir();
  // The folder and the variable are changed in this process because start hands both on to the
  // child. They are put back straight after the launch, so later tests don't inherit them.
  g_chdir(bundle.dir().c_str());
  g_setenv("RUNNER_TEST_APP_EXPECT_FILES", "2", TRUE);
  // Of these five, two name existing files: "clip one.mkv", which becomes the absolute path in
  // movie, and pdf, absolute already. The movie comes first because it does so on the command
  // line.
  Started run = start(bundle, {"clip one.mkv", "--verbose", "missing.pdf", "lib", pdf}, "report.json");
  g_unsetenv("RUNNER_TEST_APP_EXPECT_FILES");
  g_chdir(cwd);
  EXPECT_EQ(finish(run), 0);
  json report = readReport(run);
  // Removed before the assertions, since one that fails returns early and the bundle could not
  // then delete its folder.
  g_remove(pdf.c_str());
  g_remove(movie.c_str());
  ASSERT_TRUE(report.is_object());
  // The entry arguments still hold all five, with the relative path as typed; the selection shows
  // only in openedFiles.
  EXPECT_EQ(report["arguments"], json({"clip one.mkv", "--verbose", "missing.pdf", "lib", pdf}));
  EXPECT_EQ(report["openedFiles"],
            json({{{"method", "openFile"}, {"args", {{"path", movie}}}, {"rootShown", true}},
                  {{"method", "openFile"}, {"args", {{"path", pdf}}}, {"rootShown", true}}}));
}
