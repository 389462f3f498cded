#pragma once
// The seasons of a series as its episode list gives them, and the rules of the season tabs.
#include <cstdint>
#include <climits>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/features/connection/types/video.h"

namespace korvel {

// Elements grouped by key; keys in the order of their first element, elements in list order.
template <typename T, typename K>
std::vector<std::pair<K, std::vector<T>>> groupBy(const std::vector<T>& list, const std::function<K(const T&)>& key) {
  std::vector<std::pair<K, std::vector<T>>> out;
  std::map<K, size_t> at;
  for (const T& element : list) {
    K k = key(element);
    auto [it, fresh] = at.emplace(k, out.size());
    if (fresh) out.emplace_back(k, std::vector<T>{});
    out[it->second].second.push_back(element);
  }
  return out;
}

using SeasonMap = std::vector<std::pair<int64_t, std::vector<Video>>>;

// The key of the videos that belong to no season: after every numbered season.
inline constexpr int64_t kNoSeason = INT64_MAX;

// Videos without a season are kept under kNoSeason, ordered by release, then by number.
SeasonMap seasonMapOf(const std::vector<Video>& videos);
// The season numbers, ascending: the order of the tabs.
std::vector<int64_t> sortedSeasons(const SeasonMap& map);
// "Specials" for season 0, "Videos" for kNoSeason, "Season N" otherwise.
std::string seasonTabLabel(int64_t season);
// The tab selected first: `initialSeason`'s when there is one; otherwise the lowest regular season
// when the list starts with specials or videos of no season and has one; otherwise the first.
int initialSeasonTab(const SeasonMap& map, std::optional<int64_t> initialSeason);
// "3. Name", or "3. Episode 7" for an episode without a name; `position` counts from 1.
std::string episodeTitle(size_t position, const Video& video);
// Stored progress may come from anywhere; the ring shows 0..1 whatever it holds.
double ringValue(double percent);

}  // namespace korvel
