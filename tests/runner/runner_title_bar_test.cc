/*
 * Runs a table of display kinds and window manager names through chooseTitleBarStyle and compares
 * the style returned for each. Both inputs are passed as plain values, so the test itself opens no
 * display.
 */
#include <gtest/gtest.h>

#include "runner/title_bar.h"

using korvel::runner::chooseTitleBarStyle;
using korvel::runner::TitleBarStyle;

TEST(RunnerTitleBar, PlainTitleOnlyOnX11UnderAWindowManagerOtherThanGnomeShell) {
  struct Case {
    bool x11;
    const char* wm;
    TitleBarStyle expected;
  } cases[] = {
      {true, "GNOME Shell", TitleBarStyle::HeaderBar},
      {true, "Mutter", TitleBarStyle::PlainTitle},
      {true, "GNOME Shell ", TitleBarStyle::PlainTitle},  // exact name only
      {true, "gnome shell", TitleBarStyle::PlainTitle},
      {true, "", TitleBarStyle::PlainTitle},  // no name counts as differing
      {true, nullptr, TitleBarStyle::PlainTitle},
      {true, "unknown", TitleBarStyle::PlainTitle},  // what GDK reports with no window manager
      {false, "GNOME Shell", TitleBarStyle::HeaderBar},
      {false, "Mutter", TitleBarStyle::HeaderBar},
      {false, "", TitleBarStyle::HeaderBar},
      {false, nullptr, TitleBarStyle::HeaderBar},
  };
  // A null name is printed as "(null)", because streaming a null char pointer is undefined
  // behaviour.
  for (const auto& c : cases)
    EXPECT_EQ(chooseTitleBarStyle(c.x11, c.wm), c.expected)
        << "x11=" << c.x11 << " wm=" << (c.wm ? c.wm : "(null)");
}
