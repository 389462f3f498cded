#pragma once
#include <string>
#include <vector>

namespace korvel {

// The link with `trackers` appended to its "tr" values, the link's own first. Throws
// std::runtime_error("Invalid magnet link") when the link is not a magnet URI.
std::string addTrackersToMagnet(const std::string& link, const std::vector<std::string>& trackers);

// The trackers among a stream's "sources": each "tracker:" entry without that prefix, in order.
// "dht:" entries are left out (the engine finds DHT peers itself when DHT is on), as is anything else.
std::vector<std::string> trackerSources(const std::vector<std::string>& sources);

// `own` then the `builtIn` trackers not already among them.
std::vector<std::string> trackersInOrder(const std::vector<std::string>& own, const std::vector<std::string>& builtIn);

// "magnet:?xt=urn:btih:<hash>" with the trackers.
std::string magnetFor(const std::string& infoHash, const std::vector<std::string>& trackers);

}  // namespace korvel
