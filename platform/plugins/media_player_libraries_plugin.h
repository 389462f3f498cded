#pragma once
#include "platform/embed/plugin_registrar.h"

namespace korvel::plugins {

inline constexpr const char* kMediaPlayerLibrariesPlugin = "MediaPlayerLibrariesPlugin";
inline constexpr const char* kMediaPlayerLibrariesChannel = "korvel/media_player_libraries";

// "ensureInitialized" → {"clientApiVersion": "major.minor", "ready": true}: libmpv is loaded and a
// handle can be created and initialised. Fails with libmpv's own error text otherwise.
void registerMediaPlayerLibrariesPlugin(embed::PluginRegistrar& registrar);

}  // namespace korvel::plugins
