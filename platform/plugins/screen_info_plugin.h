#pragma once
#include "platform/embed/plugin_registrar.h"

namespace korvel::plugins {

inline constexpr const char* kScreenInfoPlugin = "ScreenInfoPlugin";
inline constexpr const char* kScreenInfoChannel = "korvel/screen_info";

// "getMonitors" → [{"index", "primary", "manufacturer", "model", "geometry": {x, y, width,
//   height}, "workArea": {…}, "scaleFactor", "refreshRate" (Hz), "widthMm", "heightMm"}]
// "getWindowMonitor" → the index of the monitor that shows most of the window, or null
// "getCursorPosition" → {"x", "y"} in screen coordinates
void registerScreenInfoPlugin(embed::PluginRegistrar& registrar);

}  // namespace korvel::plugins
