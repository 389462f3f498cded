#pragma once
#include "platform/embed/plugin_registrar.h"

namespace korvel::plugins {

inline constexpr const char* kWindowManagerPlugin = "WindowManagerPlugin";
inline constexpr const char* kWindowManagerChannel = "korvel/window_manager";

// Requests about the view's toplevel window:
// "ensureInitialized" → null, once the view is in a window
// "isAlwaysOnTop" → bool; "setAlwaysOnTop" {"value": bool}
// "isVisibleOnAllWorkspaces" → bool; "setVisibleOnAllWorkspaces" {"value": bool}
// "getTitleBarStyle" → "normal" | "hidden"; "setTitleBarStyle" {"style": "normal" | "hidden"}
// "getSize" → {"width", "height"}; "setSize" {"width", "height"} (both > 0)
// "getPosition" → {"x", "y"}; "setPosition" {"x", "y"}
// The two states answer what the window last asked for, or what the window manager reported
// since, whichever came last: without a window manager nothing reports back.
void registerWindowManagerPlugin(embed::PluginRegistrar& registrar);

}  // namespace korvel::plugins
