#pragma once
#include <string>
#include <vector>

namespace korvel {

// The link with `trackers` appended to its "tr" values, the link's own first. Throws
// std::runtime_error("Invalid magnet link") when the link is not a magnet URI.
std::string addTrackersToMagnet(const std::string& link, const std::vector<std::string>& trackers);

// "magnet:?xt=urn:btih:<hash>" with the trackers.
std::string magnetFor(const std::string& infoHash, const std::vector<std::string>& trackers);

}  // namespace korvel
