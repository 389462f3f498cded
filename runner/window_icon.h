#pragma once
#include <gtk/gtk.h>

#include <string>

namespace korvel::runner {

inline constexpr const char* kAppIconName = "media.korvel.korvel_client";

// The installed theme icon when the icon theme knows it (so the window and its launcher entry
// match); otherwise the PNGs the bundle carries under `assetsPath`/icons/hicolor.
void applyWindowIcon(GtkWindow* window, const std::string& assetsPath);

}  // namespace korvel::runner
