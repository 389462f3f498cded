#pragma once
#include "platform/embed/plugin_registrar.h"

namespace korvel::plugins {

inline constexpr const char* kVideoOutputPlugin = "VideoOutputPlugin";
inline constexpr const char* kVideoOutputChannel = "korvel/video_output";

// "isGlAvailable" → {"available": bool, and when true "major", "minor", "gles", "renderer";
// when false "error"}: whether an OpenGL context can be made on the view's window, which is
// what the player's video surface draws with.
void registerVideoOutputPlugin(embed::PluginRegistrar& registrar);

}  // namespace korvel::plugins
