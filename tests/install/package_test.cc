// The Debian package, made from this build without building again: the build staged with
// `cmake --install`, packed by debian/'s own debhelper steps and `dpkg-deb --build` (see
// deb-from-build), then read back (`dpkg-deb -c`, lintian), unpacked into a scratch root and
// started from there to its first screen.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/install/process.h"
#include "tests/runner/session_bus.h"

namespace {

using korvel::install_test::exists;
using korvel::install_test::listFiles;
using korvel::install_test::Ran;
using korvel::install_test::run;

struct Entry {
  char type = '?';
  std::string owner;
  std::string path;  // without the leading "./"
};

// `dpkg-deb -c` lines: mode owner/group size date time ./path [-> target].
std::vector<Entry> contents(const std::string& listing) {
  std::vector<Entry> entries;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string mode, owner, size, date, time, path;
    if (!(fields >> mode >> owner >> size >> date >> time >> path)) continue;
    if (path.rfind("./", 0) == 0) path = path.substr(2);
    entries.push_back({mode[0], owner, path});
  }
  return entries;
}

class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    g_autofree gchar* d = g_dir_make_tmp("korvel-package-XXXXXX", nullptr);
    scratch = d;
  }
  void TearDown() override { run({"rm", "-rf", "--one-file-system", scratch}); }
  std::string scratch;
};

TEST_F(Package, BuiltFromTheBuildHoldsTheInstallLayoutPassesLintianAndStarts) {
  // What `make install` lays down under /usr, as the reference.
  Ran staged = run({KORVEL_CMAKE, "--install", KORVEL_BUILD_DIR, "--prefix", "/usr"}, {"DESTDIR=" + scratch + "/ref"});
  ASSERT_EQ(staged.status, 0) << staged.out << staged.err;
  std::vector<std::string> layout;
  listFiles(scratch + "/ref", "", layout);
  ASSERT_FALSE(layout.empty());

  Ran packed = run({"bash", std::string(KORVEL_SOURCE_DIR) + "/tests/install/deb-from-build", KORVEL_SOURCE_DIR,
                    KORVEL_BUILD_DIR, scratch + "/work", KORVEL_CMAKE});
  ASSERT_EQ(packed.status, 0) << packed.err;
  std::string deb = packed.out.substr(0, packed.out.find('\n'));
  ASSERT_TRUE(exists(deb)) << packed.out;

  // The same files as the install, plus only what Debian asks of every package.
  Ran listed = run({"dpkg-deb", "-c", deb});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::set<std::string> files;
  for (const auto& e : contents(listed.out)) {
    EXPECT_EQ(e.owner, "root/root") << e.path;
    EXPECT_TRUE(e.path.empty() || e.path.rfind("usr/", 0) == 0 || e.path == "usr/") << e.path;
    if (e.type != 'd') files.insert(e.path);
  }
  std::set<std::string> expected(layout.begin(), layout.end());
  for (const char* f : {"usr/share/doc/korvel/copyright", "usr/share/doc/korvel/changelog.gz",
                        "usr/share/man/man1/korvel.1.gz"})
    expected.insert(f);
  if (exists(std::string(KORVEL_SOURCE_DIR) + "/debian/korvel.lintian-overrides"))
    expected.insert("usr/share/lintian/overrides/korvel");
  std::vector<std::string> missing, extra;
  std::set_difference(expected.begin(), expected.end(), files.begin(), files.end(), std::back_inserter(missing));
  std::set_difference(files.begin(), files.end(), expected.begin(), expected.end(), std::back_inserter(extra));
  EXPECT_TRUE(missing.empty()) << "missing from the package: " << testing::PrintToString(missing);
  EXPECT_TRUE(extra.empty()) << "not from the install: " << testing::PrintToString(extra);
  EXPECT_NE(listed.out.find("./usr/bin/korvel -> ../lib/korvel/korvel_client"), std::string::npos) << listed.out;

  // Dependencies come from the libraries the binaries link (with their versions), plus libmpv,
  // which the player opens itself.
  Ran depends = run({"dpkg-deb", "-f", deb, "Depends"});
  ASSERT_EQ(depends.status, 0) << depends.err;
  for (const char* d : {"libc6 (>= ", "libgtk-3-0 (>= ", "libsoup-3.0-0 (>= ", "libtorrent-rasterbar2.0 (>= ", "libmpv2"})
    EXPECT_NE(depends.out.find(d), std::string::npos) << d << " not in " << depends.out;
  EXPECT_EQ(depends.out.find("${"), std::string::npos) << depends.out;

  Ran lint = run({"lintian", "--fail-on", "error,warning", deb});
  EXPECT_EQ(lint.status, 0) << lint.out << lint.err;
  EXPECT_EQ(lint.out.find("E: "), std::string::npos) << lint.out;
  EXPECT_EQ(lint.out.find("W: "), std::string::npos) << lint.out;

  // The unpacked copy starts through its bin/ link to the sign-in page.
  std::string root = scratch + "/root", home = scratch + "/home";
  Ran unpacked = run({"dpkg", "-x", deb, root});
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  korvel::runner_test::PrivateSessionBus bus;
  ASSERT_FALSE(bus.address().empty()) << bus.error();
  std::vector<std::string> env = korvel::install_test::signedOutFirstFrameEnv(home);
  Ran started = run({"timeout", "-k", "5", "90", root + "/usr/bin/korvel"}, env);
  EXPECT_EQ(started.status, 0) << started.err;
  EXPECT_NE(started.out.find("first-frame SignInPage\n"), std::string::npos) << started.out << started.err;
}

}  // namespace
