#pragma once
#include "platform/embed/plugin_registrar.h"

namespace korvel::plugins {

inline constexpr const char* kMediaPlayerLibrariesPlugin = "MediaPlayerLibrariesPlugin";
inline constexpr const char* kMediaPlayerLibrariesChannel = "korvel/media_player_libraries";

// libmpv and its codec libraries (tens of megabytes, ~100 ms to map) are loaded when playback
// first needs them, never during start-up:
// "ensureInitialized" → {"loaded": bool}: prepares what playback needs of the process (the numeric
//   locale) without loading libmpv; "loaded" tells whether an earlier "load" did.
// "load" → {"clientApiVersion": "major.minor", "ready": true}: loads libmpv on a worker (dlopen,
//   no lock the main loop takes) and proves a handle can be created and initialised; once per
//   process, later calls get the same answer. Fails with libmpv's own error text otherwise.
void registerMediaPlayerLibrariesPlugin(embed::PluginRegistrar& registrar);

}  // namespace korvel::plugins
