#pragma once

namespace korvel::runner {

enum class TitleBarStyle { HeaderBar, PlainTitle };

// A client-side header bar by default; the plain window title only on an X11 screen whose window
// manager is not "GNOME Shell". A null or empty name counts as not "GNOME Shell".
TitleBarStyle chooseTitleBarStyle(bool isX11Screen, const char* windowManagerName);

}  // namespace korvel::runner
