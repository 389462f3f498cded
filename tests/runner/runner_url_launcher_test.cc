// The URL launcher against a desktop with a handler for a scheme of its own: a .desktop entry in
// a scratch XDG data folder, chosen as the default in a scratch mimeapps.list. GIO reads those
// folders once, so they are set up before main() in this program of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <glib/gstdio.h>

#include "tests/runner/gui_fixture.h"

using namespace korvel;
using namespace korvel::runner_test;
using nlohmann::json;

namespace {

struct ScratchDesktop {
  std::string root, output;
  ScratchDesktop() {
    g_autofree gchar* dir = g_dir_make_tmp("korvel-desktop-XXXXXX", nullptr);
    root = dir;
    output = root + "/launched.txt";
    std::string apps = root + "/data/applications", config = root + "/config";
    g_mkdir_with_parents(apps.c_str(), 0700);
    g_mkdir_with_parents(config.c_str(), 0700);
    std::string script = root + "/handler.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << output << "'\n";
    g_chmod(script.c_str(), 0700);
    std::ofstream(apps + "/korvel-test-handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=Korvel test handler\nExec=" << script
        << " %u\nMimeType=x-scheme-handler/korveltest;\nNoDisplay=true\n";
    std::ofstream(config + "/mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/korveltest=korvel-test-handler.desktop\n";
    g_setenv("XDG_DATA_HOME", (root + "/data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", config.c_str(), TRUE);
  }
  ~ScratchDesktop() {
    for (const char* f : {"/launched.txt", "/handler.sh", "/data/applications/korvel-test-handler.desktop",
                          "/config/mimeapps.list"})
      g_remove((root + f).c_str());
    for (const char* d : {"/data/applications", "/data", "/config", ""}) g_rmdir((root + d).c_str());
  }
};
const ScratchDesktop desktop;

std::string readAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(RunnerUrlLauncher, LaunchesTheDesktopsDefaultHandlerForTheScheme) {
  requireDisplay();
  HostedView hosted;
  const char* ch = "korvel/url_launcher";
  EXPECT_EQ(hosted.call(ch, "canLaunch", {{"url", "korveltest://item/42?x=1"}}), true);
  EXPECT_EQ(hosted.call(ch, "canLaunch", {{"url", "korvel-other://item/42"}}), false);

  EXPECT_EQ(hosted.call(ch, "launch", {{"url", "korveltest://item/42?x=1"}}), true);
  EXPECT_TRUE(pumpUntil([&] { return readAll(desktop.output) == "korveltest://item/42?x=1"; }, 10000))
      << "handler wrote: " << readAll(desktop.output);
}
