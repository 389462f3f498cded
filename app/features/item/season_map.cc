/*
 * Groups an item's videos by season and derives the tab order, tab labels, opening tab, episode
 * titles and progress ring fraction from them.
 */
#include "app/features/item/season_map.h"

#include <algorithm>
#include <cmath>

namespace korvel {

// Only the group without a season is sorted; numbered seasons stay as groupBy() left them.
SeasonMap seasonMapOf(const std::vector<Video>& videos) {
  SeasonMap map = groupBy<Video, int64_t>(videos, [](const Video& v) { return v.season.value_or(kNoSeason); });
  for (auto& [season, list] : map) {
    if (season != kNoSeason) continue;
    // Unreleased last; then by number (or episode).
    std::stable_sort(list.begin(), list.end(), [](const Video& a, const Video& b) {
      if (a.released.has_value() != b.released.has_value()) return a.released.has_value();
      if (a.released && a.released->unixMicros() != b.released->unixMicros())
        return a.released->unixMicros() < b.released->unixMicros();
      // Decides between equal dates or two undated videos. `number` wins over `episode`, so an
      // undated video with only episode 2 precedes one numbered 3, and one with neither goes last.
      auto na = a.number ? a.number : a.episode, nb = b.number ? b.number : b.episode;
      if (na.has_value() != nb.has_value()) return na.has_value();
      return na && *na < *nb;
    });
  }
  return map;
}

std::vector<int64_t> sortedSeasons(const SeasonMap& map) {
  std::vector<int64_t> out;
  for (const auto& [season, _] : map) out.push_back(season);
  std::sort(out.begin(), out.end());
  return out;
}

std::string seasonTabLabel(int64_t season) {
  if (season == kNoSeason) return "Videos";
  return season == 0 ? "Specials" : "Season " + std::to_string(season);
}

// The result indexes sortedSeasons(), not the map. With seasons 0, 1, 2, the map starting at 0 and
// no match for `initialSeason`, it is 1, the tab of season 1.
int initialSeasonTab(const SeasonMap& map, std::optional<int64_t> initialSeason) {
  auto seasons = sortedSeasons(map);
  if (initialSeason) {
    auto it = std::find(seasons.begin(), seasons.end(), *initialSeason);
    if (it != seasons.end()) return int(it - seasons.begin());
  }
  // A list that starts with specials or with videos of no season opens on its first regular season.
  if (!map.empty() && (map.front().first == 0 || map.front().first == kNoSeason))
    for (size_t i = 0; i < seasons.size(); ++i)
      if (seasons[i] != 0 && seasons[i] != kNoSeason) return int(i);
  return 0;
}

// Position 3 with no name and episode 7 gives "3. Episode 7".
std::string episodeTitle(size_t position, const Video& video) {
  std::string name;
  if (video.name && !video.name->empty()) name = *video.name;
  else name = video.episode ? "Episode " + std::to_string(*video.episode) : "Episode";
  return std::to_string(position) + ". " + name;
}

double ringValue(double percent) {
  // NaN would pass through std::clamp unchanged, so non-finite input becomes 0 first; 150 ends as
  // 1 and 42 as 0.42.
  if (!std::isfinite(percent)) return 0;
  return std::clamp(percent, 0.0, 100.0) / 100.0;
}

}  // namespace korvel
