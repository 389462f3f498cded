// The preferences file and the secret files as a killed or hostile past left them.
#include <gtest/gtest.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include "platform/core/async.h"
#include "platform/storage/preferences_store.h"
#include "platform/storage/secret_store.h"
#include "tests/support/test_app_host.h"

using namespace korvel;
using korvel::testing::TempDir;
using korvel::testing::readFile;
using korvel::testing::writeFile;

namespace {
bool exists(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_EXISTS); }
// Gives only the permission bits, so a regular file with st_mode 0100600 yields 0600. A missing
// file yields -1, which matches no real mode.
int mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}
}  // namespace

// Opening succeeds despite the bad content, and the next write replaces the whole file.
TEST(StoredPreferences, UnreadableOrDeeplyNestedFilesAreTreatedAsEmpty) {
  const std::string deep = "{\"pb_auth\":" + std::string(200000, '[') + std::string(200000, ']') + "}";
  for (const std::string& text : {std::string("{not json"), std::string("[1,2]"), deep, std::string("\xff\xfe")}) {
    SCOPED_TRACE(text.substr(0, 20));
    TempDir dir;
    writeFile(dir.file("preferences.json"), text);
    auto prefs = blockOn(PreferencesStore::open(dir.file("preferences.json")));
    EXPECT_FALSE(prefs->contains("pb_auth"));
    blockOn(prefs->setString("k", "v"));
    // Comparing the full text shows that nothing of the old content was carried over.
    EXPECT_EQ(readFile(dir.file("preferences.json")), R"({"k":"v"})");
    EXPECT_EQ(mode(dir.file("preferences.json")), 0600);
  }
}

TEST(StoredPreferences, TemporaryCopiesLeftByAKillGoAtOpenAndAtClear) {
  TempDir dir;
  auto secrets = std::make_shared<FileSecretStore>(dir.path());
  // A leftover secret copy is named with 40 characters after the prefix, then a dot and six more.
  const std::string secretTemp = "secret-" + std::string(40, 'a') + ".Q2x9Zk";
  // Called twice, because opening already removes the first set and clearing needs leftovers of
  // its own.
  auto plant = [&] {
    writeFile(dir.file("preferences.json.A1b2C3"), R"({"pb_auth":"old"})");
    writeFile(dir.file(secretTemp), "token");
  };
  // Names that only look alike are the user's and stay.
  writeFile(dir.file("preferences.json.bak"), "mine");
  // Seven characters follow the last dot here instead of six, and that alone keeps the file from
  // being swept.
  writeFile(dir.file("preferences.json.A1b2C3D"), "mine");
  plant();
  auto prefs = blockOn(PreferencesStore::open(dir.file("preferences.json"), secrets));
  EXPECT_FALSE(exists(dir.file("preferences.json.A1b2C3")));
  EXPECT_FALSE(exists(dir.file(secretTemp)));
  plant();
  // Creates the real preferences file, so that its absence after clear proves a removal.
  blockOn(prefs->setString("k", "v"));
  blockOn(prefs->clear());
  EXPECT_FALSE(exists(dir.file("preferences.json")));
  EXPECT_FALSE(exists(dir.file("preferences.json.A1b2C3")));
  EXPECT_FALSE(exists(dir.file(secretTemp)));
  EXPECT_TRUE(exists(dir.file("preferences.json.bak")));
  EXPECT_TRUE(exists(dir.file("preferences.json.A1b2C3D")));
}
