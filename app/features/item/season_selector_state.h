#pragma once
// The season and episode selector's state: seasons and tabs of a series, the selected tab, and
// each episode's watch progress.
#include <sigc++/sigc++.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/features/connection/types/meta.h"
#include "app/features/item/season_map.h"
#include "app/features/watch_history/base_watch_history.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"

namespace korvel {

class SeasonSelectorState {
 public:
  // Picks an index below the given count; uniform unless a test says otherwise.
  using Pick = std::function<size_t(size_t count)>;

  SeasonSelectorState(Meta item, std::optional<int64_t> initialSeason, std::shared_ptr<BaseWatchHistory> history,
                      Pick pick = {});
  SeasonSelectorState(const SeasonSelectorState&) = delete;
  SeasonSelectorState& operator=(const SeasonSelectorState&) = delete;

  const Meta& item() const { return _item; }
  const SeasonMap& seasonMap() const { return _seasonMap; }
  const std::vector<int64_t>& seasons() const { return _seasons; }

  int selectedTab() const { return _tab; }
  void selectTab(int index);
  // Season number and episodes of the selected tab (none when the series has no videos).
  std::optional<int64_t> selectedSeason() const;
  const std::vector<Video>& episodes() const;

  // Watched share of an episode, 0..1 (0 when nothing is known).
  double progressOf(const std::string& videoId) const;

  // Any video of the series, specials included.
  std::optional<std::pair<int64_t, Video>> randomEpisode() const;

  // Reloads the progress of every video; a failed lookup leaves what was shown.
  void getWatchHistory();

  sigc::signal<void()>& signalTabChanged() { return _tabChanged; }
  sigc::signal<void()>& signalProgressChanged() { return _progressChanged; }

 private:
  Meta _item;
  SeasonMap _seasonMap;
  std::vector<int64_t> _seasons;
  int _tab = 0;
  std::map<std::string, double> _progress;  // percent, as stored
  std::shared_ptr<BaseWatchHistory> _history;
  Pick _pick;
  sigc::signal<void()> _tabChanged, _progressChanged;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
