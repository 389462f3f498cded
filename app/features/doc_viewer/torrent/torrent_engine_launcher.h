#pragma once
// Starts our own engine when nothing answers at the engine address, so a torrent plays without the
// user running one; an engine the user runs there is used as it is.
#include <string>

#include "platform/core/task.h"

namespace korvel {

// Where korvel-torrentd sits: KORVEL_TORRENTD_BINARY, else beside the client's bundle.
std::string torrentEngineBinary();

// Launches the engine for a loopback `engine` address (once per session unless it died) and
// waits until it answers. Throws when it cannot be started or never answers.
Task<void> launchTorrentEngine(const std::string& engine);

// Ends the engine this session started, if any (it would otherwise end with the client).
void stopLaunchedTorrentEngine();

}  // namespace korvel
