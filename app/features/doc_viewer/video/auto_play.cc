#include "app/features/doc_viewer/video/auto_play.h"

#include <algorithm>
#include <climits>

namespace korvel {

namespace {
int64_t episodeNumber(const Video& v) { return v.episode ? *v.episode : v.number.value_or(0); }
// Videos of no season (a channel's uploads) come after every season, and are never played next.
int64_t seasonKey(const Video& v) { return v.season.value_or(INT64_MAX); }
}  // namespace

std::optional<Video> nextEpisodeOf(const Meta& item, const std::string& currentVideoId) {
  if (!item.videos) return std::nullopt;
  std::vector<Video> videos = *item.videos;
  // Catalogs list episodes in any order; the order watched is season, then episode.
  std::stable_sort(videos.begin(), videos.end(), [](const Video& a, const Video& b) {
    if (seasonKey(a) != seasonKey(b)) return seasonKey(a) < seasonKey(b);
    return episodeNumber(a) < episodeNumber(b);
  });
  auto current = std::find_if(videos.begin(), videos.end(), [&](const Video& v) { return v.id == currentVideoId; });
  if (current == videos.end()) return std::nullopt;
  for (auto it = current + 1; it != videos.end(); ++it)
    if (it->id != current->id && it->season && current->season && *it->season >= *current->season) return *it;
  return std::nullopt;
}

std::optional<size_t> bingeMatch(const std::vector<StreamList>& streams, const std::optional<std::string>& addonId,
                                 const std::optional<std::string>& bingeGroup) {
  if (!addonId || !bingeGroup || addonId->empty() || bingeGroup->empty()) return std::nullopt;
  for (size_t i = 0; i < streams.size(); ++i) {
    // Only what plays without preparing first: a URL stream.
    auto* media = dynamic_cast<const MediaURLSource*>(streams[i].source.get());
    if (media && media->addonId == addonId && media->bingeGroup == bingeGroup && streams[i].streamSource.id == *addonId)
      return i;
  }
  return std::nullopt;
}

std::string episodeLabel(const Video& video) {
  std::string out = video.season ? "S" + std::to_string(*video.season) + " E" + std::to_string(episodeNumber(video)) : "";
  std::string name = video.name ? *video.name : video.title.value_or("");
  if (!name.empty()) out += (out.empty() ? "" : " \u00b7 ") + name;
  return out;
}

}  // namespace korvel
