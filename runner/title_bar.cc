/*
 * Picks a header bar or a plain title from the kind of screen and an exact, case-sensitive match
 * on the window manager's name.
 */
#include "runner/title_bar.h"

#include <cstring>

namespace korvel::runner {

TitleBarStyle chooseTitleBarStyle(bool isX11Screen, const char* windowManagerName) {
  if (!isX11Screen) return TitleBarStyle::HeaderBar;
  if (windowManagerName && std::strcmp(windowManagerName, "GNOME Shell") == 0) return TitleBarStyle::HeaderBar;
  return TitleBarStyle::PlainTitle;
}

}  // namespace korvel::runner
