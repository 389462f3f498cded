// Test entry: GLib's default main context is the event loop every test pumps.
#include <gtest/gtest.h>
#include <glib.h>

#include <glib/gstdio.h>

#include <clocale>
#include <string>

namespace {
void removeTree(const std::string& path) {
  // A link is removed, never followed.
  GDir* dir = g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK) ? nullptr : g_dir_open(path.c_str(), 0, nullptr);
  if (dir) {
    while (const char* name = g_dir_read_name(dir)) removeTree(path + "/" + name);
    g_dir_close(dir);
  }
  g_remove(path.c_str());
}
}  // namespace

int main(int argc, char** argv) {
  // No accessibility bus: GTK would start one on the session bus, and it outlives the test
  // holding the output pipe that CTest waits on. Children inherit this.
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  g_setenv("GTK_A11Y", "none", TRUE);
  std::setlocale(LC_ALL, "C.UTF-8");
  // Caches (images, manifests) of one test program stay its own: stand-ins reuse ports, so a copy
  // kept by an earlier run could answer for a different server.
  gchar* cache = g_dir_make_tmp("korvel-test-cache-XXXXXX", nullptr);
  if (cache) g_setenv("XDG_CACHE_HOME", cache, TRUE);
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  if (cache) {
    removeTree(cache);
    g_free(cache);
  }
  return rc;
}
