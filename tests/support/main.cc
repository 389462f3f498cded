// Test entry: GLib's default main context is the event loop every test pumps.
#include <gtest/gtest.h>
#include <clocale>

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
