#pragma once
// What auto-play goes on with when an episode ends: the next episode of the item (the next in its
// season, then the first of the next season) and, among that episode's streams, the one from the
// same add-on with the same behaviorHints.bingeGroup as the stream that played.
#include <optional>
#include <string>
#include <vector>

#include "app/features/connection/types/meta.h"
#include "app/features/connection/types/stream_list.h"

namespace korvel {

std::optional<Video> nextEpisodeOf(const Meta& item, const std::string& currentVideoId);

// The index of the stream to play next; none when the one playing has no add-on or group, or no
// playable stream shares both.
std::optional<size_t> bingeMatch(const std::vector<StreamList>& streams, const std::optional<std::string>& addonId,
                                 const std::optional<std::string>& bingeGroup);

// "S1 E2 · Name" as the countdown names the episode.
std::string episodeLabel(const Video& video);

}  // namespace korvel
