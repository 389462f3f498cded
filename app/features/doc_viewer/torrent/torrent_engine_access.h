#pragma once
// The secret our engine asks of every call but a stream read. Each start of korvel-torrentd
// writes a new one to a file only the user can read; an engine without that file (a compatible
// one the user runs) is called as it is, without the header.
#include <string>

#include "platform/http/http_client.h"

namespace korvel {

inline constexpr const char* kTorrentEngineSecretHeader = "X-Korvel-Engine-Secret";

// Where the engine listening on `port` keeps its secret: under the user's runtime folder.
std::string torrentEngineSecretPath(int port);

// The secret of the engine at the loopback address `engine`, read afresh (the engine may have
// restarted); empty when there is no readable secret file of ours, or the address is not loopback.
std::string torrentEngineSecret(const std::string& engine);

// A request to the engine at `engine` with its secret, when it has one.
HttpRequest torrentEngineRequest(std::string method, std::string url, const std::string& engine);

}  // namespace korvel
