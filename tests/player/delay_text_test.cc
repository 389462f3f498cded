// The delay field of the player: what it shows for a value and what it reads from typed text.
#include "app/features/doc_viewer/video/delay_text.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

TEST(DelayText, ShowsAndReadsDelays) {
  struct Shown {
    double seconds;
    const char* text;
  } shown[] = {{0, "0.0 s"}, {0.1, "+0.1 s"}, {-0.3, "-0.3 s"}, {80, "+80.0 s"}, {-0.04, "-0.04 s"}, {1e-9, "0.0 s"}};
  for (const auto& c : shown) EXPECT_EQ(formatDelay(c.seconds), c.text) << c.seconds;

  struct Read {
    const char* text;
    std::optional<double> seconds;
  } read[] = {{"+80 s", 80.0},  {"80", 80.0},      {"-1.5", -1.5},        {"250 ms", 0.25}, {"-250ms", -0.25},
              {"0,3s", 0.3},    {" +0.1 s ", 0.1}, {"1e3", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt},
              {"+", std::nullopt}, {"1.2.3", std::nullopt}, {"4000", std::nullopt}, {"0x10", std::nullopt},
              {"nan", std::nullopt}, {"-0.0004", -0.0}};
  for (const auto& c : read) EXPECT_EQ(parseDelay(c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace korvel
