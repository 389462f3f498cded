// Test entry: GLib's default main context is the event loop every test pumps.
#include <gtest/gtest.h>
#include <glib.h>

#include <clocale>

int main(int argc, char** argv) {
  // No accessibility bus: GTK would start one on the session bus, and it outlives the test
  // holding the output pipe that CTest waits on. Children inherit this.
  g_setenv("NO_AT_BRIDGE", "1", TRUE);
  g_setenv("GTK_A11Y", "none", TRUE);
  std::setlocale(LC_ALL, "C.UTF-8");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
