#pragma once
// The episodes of a series, one tab per season, with each episode's watch progress. Choosing an
// episode opens its streams in a bottom sheet; inside the player a chosen URL stream closes the
// page holding the selector and is handed back to the player.
#include <gtkmm.h>

#include <memory>
#include <vector>

#include "app/features/item/item_services.h"
#include "app/features/item/season_selector_state.h"
#include "app/features/item/ui/episode_row.h"
#include "platform/core/alive.h"

namespace korvel {

class StremioItemSeasonSelector : public Gtk::Box {
 public:
  struct Input {
    Meta item;
    std::optional<int64_t> initialSeason;
    std::string library;
    std::shared_ptr<BaseConnectionService> service;
    bool inPlayer = false;
  };
  StremioItemSeasonSelector(Input input, ItemServices services, SeasonSelectorState::Pick pick = {});
  ~StremioItemSeasonSelector() override { _moreRows.disconnect(); }

  SeasonSelectorState& state() { return *_state; }
  std::vector<Gtk::ToggleButton*> tabs() { return _tabs; }
  // The rows built so far: the first screenful at once, the rest just after the first draw.
  std::vector<EpisodeRow*> rows() { return _rowWidgets; }
  Gtk::Button& randomButton() { return _random; }
  // Applies the width rule: centred 900 wide on a wide window, 8 from each edge otherwise.
  void setWindowWidth(int width);

  void openEpisode(int64_t season, const Video& video);
  // The item's connection may come after the selector shows; sheets opened before it get it then.
  void setService(std::shared_ptr<BaseConnectionService> service);

 private:
  void buildTabs();
  void rebuildEpisodes();
  // Adds rows from `_nextRow` on, at most `count`.
  void addRows(size_t count);
  void applyProgress();

  Input _input;
  ItemServices _services;
  std::unique_ptr<SeasonSelectorState> _state;
  Gtk::Button _random;
  Gtk::ScrolledWindow _tabScroller;
  Gtk::Box _tabBox{Gtk::ORIENTATION_HORIZONTAL};
  std::vector<Gtk::ToggleButton*> _tabs;
  Gtk::Box _episodes{Gtk::ORIENTATION_VERTICAL, 8};
  std::vector<std::unique_ptr<EpisodeRow>> _rows;
  std::vector<EpisodeRow*> _rowWidgets;
  size_t _nextRow = 0;
  sigc::connection _moreRows;
  bool _syncingTabs = false;
  bool _mappedOnce = false;
  sigc::signal<void()> _serviceReady;
  Alive _alive;
};

}  // namespace korvel
