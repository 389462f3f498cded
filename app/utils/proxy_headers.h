#pragma once
// The request headers a stream asks its player to send ("behaviorHints"."proxyHeaders"."request").
#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace korvel {

// Text values only; anything else in the hints is ignored.
std::map<std::string, std::string> requestHeadersOf(const nlohmann::json& behaviorHints);

}  // namespace korvel
