/*
 * Keeps the season tabs of a series, the selected tab and the watch progress of its videos. The
 * constructor derives the season map once from the item, then the sorted season numbers and the
 * starting tab from that map. A tab is an index into the sorted numbers, and the episodes are
 * found by looking that number up in the map. Progress arrives later through a coroutine that
 * fills a table keyed by id, after which a signal tells listeners to read it again.
 */
#include "app/features/item/season_selector_state.h"

#include <glib.h>

#include "platform/core/log.h"

namespace korvel {
namespace {
// episodes() returns a reference, so its empty answer needs an object that outlives the call.
const std::vector<Video> kNoVideos;

Task<void> loadProgress(std::shared_ptr<BaseWatchHistory> history, std::vector<WatchHistoryGetRequest> requests,
                        Alive::Watch watch, std::function<void(std::vector<WatchHistory>)> apply) {
  std::vector<WatchHistory> found;
  try {
    found = co_await history->getItemWatchHistory(std::move(requests));
  } catch (const std::exception& e) {
    log(std::string("Failed to read watch progress: ") + e.what());
    co_return;
  }
  // The state may be destroyed while the lookup is suspended, and apply writes through its
  // pointer, so the watch is tested after the await.
  if (watch) apply(std::move(found));
}
}  // namespace

SeasonSelectorState::SeasonSelectorState(Meta item, std::optional<int64_t> initialSeason,
                                         std::shared_ptr<BaseWatchHistory> history, Pick pick)
    : _item(std::move(item)), _history(std::move(history)), _pick(std::move(pick)) {
  if (_item.videos) _seasonMap = seasonMapOf(*_item.videos);
  _seasons = sortedSeasons(_seasonMap);
  _tab = initialSeasonTab(_seasonMap, initialSeason);
  // The upper bound of g_random_int_range is exclusive, so a count of 5 gives 0 to 4.
  if (!_pick) _pick = [](size_t count) { return size_t(g_random_int_range(0, gint32(count))); };
}

void SeasonSelectorState::selectTab(int index) {
  // Selecting the current tab again emits nothing, so listeners run on real changes alone.
  if (index < 0 || index >= int(_seasons.size()) || index == _tab) return;
  _tab = index;
  _tabChanged.emit();
}

std::optional<int64_t> SeasonSelectorState::selectedSeason() const {
  if (_seasons.empty()) return std::nullopt;
  return _seasons[size_t(_tab)];
}

const std::vector<Video>& SeasonSelectorState::episodes() const {
  auto season = selectedSeason();
  if (!season) return kNoVideos;
  for (const auto& [number, videos] : _seasonMap)
    if (number == *season) return videos;
  return kNoVideos;
}

double SeasonSelectorState::progressOf(const std::string& videoId) const {
  auto it = _progress.find(videoId);
  return it == _progress.end() ? 0.0 : ringValue(it->second);
}

std::optional<std::pair<int64_t, Video>> SeasonSelectorState::randomEpisode() const {
  if (!_item.videos || _item.videos->empty()) return std::nullopt;
  size_t count = _item.videos->size();
  size_t at = _pick(count);
  // A supplied pick may return too large an index; with 5 videos, 9 becomes 4.
  if (at >= count) at = count - 1;
  const Video& video = (*_item.videos)[at];
  return std::make_pair(video.season.value_or(kNoSeason), video);
}

void SeasonSelectorState::getWatchHistory() {
  if (!_history || !_item.videos) return;
  std::vector<WatchHistoryGetRequest> requests;
  // Videos of all seasons are requested, so switching tabs needs no new lookup.
  for (const auto& video : *_item.videos) requests.push_back(WatchHistoryGetRequest{video.id, std::nullopt});
  spawn(loadProgress(_history, std::move(requests), _alive.watch(), [this](std::vector<WatchHistory> found) {
    // Entries are merged by id: a video absent from the answer keeps its earlier value.
    for (const auto& history : found) _progress[history.id] = double(history.progress);
    _progressChanged.emit();
  }));
}

}  // namespace korvel
