// `make install` into a scratch DESTDIR: the GNU layout it lays down, the installed program
// started through its bin/ link, and `make uninstall` taking everything away again.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/install/process.h"
#include "tests/runner/session_bus.h"

namespace {

using korvel::install_test::exists;
using korvel::install_test::listFiles;
using korvel::install_test::Ran;
using korvel::install_test::run;

// Installs the finished build into a scratch stage, compares what landed there with the expected
// layout, and runs the uninstall script against the same stage. Each test gets a fresh temporary
// directory holding `destdir`, the stage, and `home`, the private home for a started program; both
// go with it in TearDown. install() and uninstall() must be given the same prefix, since the files
// sit under destdir + prefix. The tests cover the full round trip, files that belong to others,
// and a real start.
class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    g_autofree gchar* d = g_dir_make_tmp("korvel-install-XXXXXX", nullptr);
    _scratch = d;
    destdir = _scratch + "/stage";
    home = _scratch + "/home";
    g_mkdir_with_parents(destdir.c_str(), 0700);
    g_mkdir_with_parents(home.c_str(), 0700);
  }
  // --one-file-system keeps the recursive delete from crossing into a mount below the scratch
  // directory.
  void TearDown() override { run({"rm", "-rf", "--one-file-system", _scratch}); }

  Ran install(const std::string& prefix) {
    // run() drops a DESTDIR inherited from the caller, so the stage has to be passed explicitly
    // here.
    return run({KORVEL_CMAKE, "--install", KORVEL_BUILD_DIR, "--prefix", prefix}, {"DESTDIR=" + destdir});
  }
  Ran uninstall(const std::string& prefix) {
    return run({"bash", std::string(KORVEL_SOURCE_DIR) + "/scripts/uninstall", destdir, prefix});
  }

  std::string destdir, home;

 private:
  std::string _scratch;
};

TEST_F(Install, LaysDownTheGnuLayoutAndUninstallTakesItAllAway) {
  // The second prefix holds a space, to exercise the quoting of paths in both steps.
  for (std::string prefix : {"/usr", "/opt/korvel test"}) {
    SCOPED_TRACE(prefix);
    Ran installed = install(prefix);
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    std::string root = destdir + prefix;
    // Nothing lands outside DESTDIR + PREFIX.
    std::vector<std::string> all;
    listFiles(destdir, "", all);
    // rfind with position 0 is a starts-with test: usr/bin/korvel becomes /usr/bin/korvel and must
    // begin with /usr/. The closing slash keeps a sibling such as /usr2 from passing.
    for (const auto& f : all) EXPECT_EQ(("/" + f).rfind(prefix + "/", 0), 0u) << f;

    gchar* target = g_file_read_link((root + "/bin/korvel").c_str(), nullptr);
    ASSERT_NE(target, nullptr) << "bin/korvel is not a link";
    EXPECT_STREQ(target, "../lib/korvel/korvel_client");  // relative: the tree may move after staging
    g_free(target);
    EXPECT_TRUE(g_file_test((root + "/lib/korvel/korvel_client").c_str(), G_FILE_TEST_IS_EXECUTABLE));
    for (const char* f : {"/lib/korvel/lib/libapp.so", "/lib/korvel/lib/libkorvel_platform.so",
                          "/share/applications/media.korvel.korvel_client.desktop",
                          "/share/metainfo/media.korvel.korvel_client.metainfo.xml",
                          "/share/icons/hicolor/scalable/apps/media.korvel.korvel_client.svg"})
      EXPECT_TRUE(exists(root + f)) << f;
    // Each PNG is rendered at the size its folder names.
    gchar** sizes = g_strsplit(KORVEL_ICON_SIZES, ";", -1);
    for (gchar** s = sizes; *s; ++s) {
      std::string png = root + "/share/icons/hicolor/" + *s + "x" + *s + "/apps/media.korvel.korvel_client.png";
      int w = 0, h = 0;
      ASSERT_NE(gdk_pixbuf_get_file_info(png.c_str(), &w, &h), nullptr) << png;
      EXPECT_EQ(w, std::atoi(*s));
      EXPECT_EQ(h, std::atoi(*s));
    }
    g_strfreev(sizes);

    Ran removed = uninstall(prefix);
    ASSERT_EQ(removed.status, 0) << removed.err;
    std::vector<std::string> left;
    listFiles(destdir, "", left);
    // front() is evaluated only when the check fails, so it is not called on an empty list.
    EXPECT_TRUE(left.empty()) << left.front();
    // listFiles reports no directories, so folders left empty need this check of their own.
    for (const char* d : {"/bin", "/lib", "/share"}) EXPECT_FALSE(exists(root + d)) << d << " stayed, empty";
  }
}

TEST_F(Install, UninstallLeavesOtherProgramsFilesAlone) {
  ASSERT_EQ(install("/usr").status, 0);
  std::string root = destdir + "/usr";
  // Another program's files beside ours, and a bin/korvel that is not our link.
  g_file_set_contents((root + "/share/applications/other.desktop").c_str(), "x", -1, nullptr);
  g_mkdir_with_parents((root + "/share/icons/hicolor/48x48/apps").c_str(), 0700);
  g_file_set_contents((root + "/share/icons/hicolor/48x48/apps/other.png").c_str(), "x", -1, nullptr);
  g_remove((root + "/bin/korvel").c_str());
  g_file_set_contents((root + "/bin/korvel").c_str(), "someone else's", -1, nullptr);
  ASSERT_EQ(uninstall("/usr").status, 0);
  std::vector<std::string> left;
  listFiles(destdir, "", left);
  // Directory reading order is unspecified, so sort before comparing.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"usr/bin/korvel", "usr/share/applications/other.desktop",
                                            "usr/share/icons/hicolor/48x48/apps/other.png"}));
}

TEST_F(Install, InstalledProgramStartsThroughItsLinkAndShowsItsFirstScreen) {
  korvel::runner_test::PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << bus.error();
  ASSERT_EQ(install("/usr").status, 0);
  std::vector<std::string> env = korvel::install_test::signedOutFirstFrameEnv(home);
  // A hung program gets TERM after 60 seconds and KILL 5 seconds later; timeout then exits
  // non-zero and the status check fails.
  Ran started = run({"timeout", "-k", "5", "60", destdir + "/usr/bin/korvel"}, env);
  EXPECT_EQ(started.status, 0) << started.err;
  EXPECT_NE(started.out.find("first-frame SignInPage\n"), std::string::npos) << started.out << started.err;
  EXPECT_NE(started.out.find("idle-rss-kb"), std::string::npos) << started.out;
  uninstall("/usr");
}

}  // namespace
