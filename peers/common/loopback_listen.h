#pragma once
// Puts a stand-in's SoupServer on 127.0.0.1 and answers the port it got (0 asks for a free one).
#include <libsoup/soup.h>

#include <string>

namespace korvel::peers {

// Throws std::runtime_error("<who>: <reason>") and releases `server` when it cannot listen.
unsigned listenOnLoopback(SoupServer* server, unsigned port, const std::string& who);

}  // namespace korvel::peers
