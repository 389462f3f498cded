/*
 * Shows a series as season tabs above a column of episode rows, with the state object holding what
 * is selected and watched. A tab press goes to the state, whose tab signal comes back to set the
 * buttons and rebuild the rows; watch progress arrives by another signal and only updates the rows
 * in place. Pressing a row or the random button leads to openEpisode, which builds the streams
 * sheet. A connection set late is passed on to sheets opened without one.
 */
#include "app/features/item/ui/season_selector.h"

#include "app/features/item/ui/streams_sheet.h"
#include "platform/widgets/bottom_sheet.h"

namespace korvel {
namespace {
// Rows built with the selector: about a screenful. The rest follow in idle time, so a season of
// hundreds of episodes does not hold the first frame.
constexpr size_t kFirstRows = 8;
constexpr size_t kMoreRows = 16;
}  // namespace

StremioItemSeasonSelector::StremioItemSeasonSelector(Input input, ItemServices services, SeasonSelectorState::Pick pick)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), _input(std::move(input)), _services(std::move(services)) {
  set_name("StremioItemSeasonSelector");
  set_margin_top(16);
  _state = std::make_unique<SeasonSelectorState>(_input.item, _input.initialSeason, _services.watchHistory,
                                                 std::move(pick));
  auto* label = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  auto* icon = Gtk::manage(new Gtk::Image());
  icon->set_from_icon_name("media-playlist-shuffle-symbolic", Gtk::ICON_SIZE_BUTTON);
  auto* text = Gtk::manage(new Gtk::Label("Random Episode"));
  label->pack_start(*icon, Gtk::PACK_SHRINK);
  label->pack_start(*text, Gtk::PACK_SHRINK);
  label->set_halign(Gtk::ALIGN_CENTER);
  _random.add(*label);
  _random.set_name("Random Episode");
  _random.set_halign(Gtk::ALIGN_CENTER);
  _random.set_size_request(240, -1);
  _random.signal_clicked().connect([this] {
    if (auto pick = _state->randomEpisode()) openEpisode(pick->first, pick->second);
  });

  _tabScroller.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  _tabScroller.set_name("season-tabs");
  _tabBox.set_halign(Gtk::ALIGN_START);
  _tabScroller.add(_tabBox);
  _episodes.set_name("episodes");

  if (!_state->seasons().empty()) {
    pack_start(_random, Gtk::PACK_SHRINK);
    pack_start(_tabScroller, Gtk::PACK_SHRINK);
    pack_start(_episodes, Gtk::PACK_SHRINK);
  }
  buildTabs();
  rebuildEpisodes();
  show_all();

  _state->signalTabChanged().connect([this] {
    _syncingTabs = true;
    for (size_t i = 0; i < _tabs.size(); ++i) _tabs[i]->set_active(int(i) == _state->selectedTab());
    _syncingTabs = false;
    rebuildEpisodes();
  });
  _state->signalProgressChanged().connect(sigc::mem_fun(*this, &StremioItemSeasonSelector::applyProgress));
  // Asked only after the signal above is connected, so that the answer reaches applyProgress.
  _state->getWatchHistory();
  // Shown again once the player that covered it closes: the rings follow what was watched.
  signal_map().connect([this] {
    // The first map is skipped because the constructor has already asked.
    if (_mappedOnce) _state->getWatchHistory();
    _mappedOnce = true;
  });
}

void StremioItemSeasonSelector::buildTabs() {
  const auto& seasons = _state->seasons();
  for (size_t i = 0; i < seasons.size(); ++i) {
    auto* tab = Gtk::manage(new Gtk::ToggleButton(seasonTabLabel(seasons[i])));
    tab->set_name("season-tab");
    tab->get_style_context()->add_class("korvel-season-tab");
    tab->set_active(int(i) == _state->selectedTab());
    int index = int(i);
    tab->signal_toggled().connect([this, index, tab] {
      // set_active emits toggled just as a click does, so changes made by the code itself are kept
      // away from the state here.
      if (_syncingTabs) return;
      // A tab is a choice, not a switch: pressing the selected one keeps it selected.
      if (index == _state->selectedTab()) {
        _syncingTabs = true;
        tab->set_active(true);
        _syncingTabs = false;
        return;
      }
      _state->selectTab(index);
    });
    _tabBox.pack_start(*tab, Gtk::PACK_SHRINK);
    _tabs.push_back(tab);
  }
}

void StremioItemSeasonSelector::rebuildEpisodes() {
  // The idle source of the previous rows goes first: left running, it would add rows alongside the
  // new ones. For 30 episodes, 8 rows are built here, then 16, then 6, after which the handler
  // returns false and ends.
  _moreRows.disconnect();
  for (auto& row : _rows) _episodes.remove(*row);
  _rows.clear();
  _rowWidgets.clear();
  _nextRow = 0;
  addRows(kFirstRows);
  if (_nextRow < _state->episodes().size()) {
    _moreRows = Glib::signal_idle().connect(
        [this] {
          addRows(kMoreRows);
          return _nextRow < _state->episodes().size();
        },
        Glib::PRIORITY_LOW);
  }
}

void StremioItemSeasonSelector::addRows(size_t count) {
  auto season = _state->selectedSeason();
  const auto& videos = _state->episodes();
  for (size_t end = std::min(videos.size(), _nextRow + count); _nextRow < end; ++_nextRow) {
    size_t i = _nextRow;
    auto row = std::make_unique<EpisodeRow>(i + 1, videos[i]);
    row->setProgress(_state->progressOf(videos[i].id));
    // Copied into the handler, so a click does not depend on the state's episode list staying in
    // place.
    Video video = videos[i];
    // The selected season wins, then the video's own, and kNoSeason is used only if both are
    // missing.
    int64_t number = season.value_or(video.season.value_or(kNoSeason));
    row->signal_clicked().connect([this, number, video] { openEpisode(number, video); });
    _episodes.pack_start(*row, Gtk::PACK_SHRINK);
    row->show();
    _rowWidgets.push_back(row.get());
    _rows.push_back(std::move(row));
  }
}

void StremioItemSeasonSelector::applyProgress() {
  for (auto* row : _rowWidgets) row->setProgress(_state->progressOf(row->video().id));
}

void StremioItemSeasonSelector::setWindowWidth(int width) {
  // A width of 1300 leaves (1300 - 900) / 2 = 200 on each side; 800 gets the fixed 8.
  int inset = width > 900 ? (width - 900) / 2 : 8;
  set_margin_start(inset);
  set_margin_end(inset);
}

void StremioItemSeasonSelector::setService(std::shared_ptr<BaseConnectionService> service) {
  // The first connection stays for the life of the selector; a null or a second one is ignored.
  if (_input.service || !service) return;
  _input.service = std::move(service);
  _serviceReady.emit();
}

void StremioItemSeasonSelector::openEpisode(int64_t season, const Video& video) {
  // Episode 5 of season 2 gives "Streams for S2 E5"; with neither episode nor number set, the
  // title is "Streams for S2".
  std::optional<int64_t> episode = video.episode ? video.episode : video.number;
  // A video of no season is asked for by its id alone, and carries no season anywhere after.
  bool seasonless = season == kNoSeason;
  std::string title = seasonless ? "Streams for " + video.title.value_or(video.name.value_or(video.id))
                                 : "Streams for S" + std::to_string(season) + (episode ? " E" + std::to_string(*episode) : "");
  std::optional<std::string> seasonText;
  if (!seasonless) seasonText = std::to_string(season);
  StreamsSheet::Input sheetInput{title, _input.item.copyWith(video.id), _input.library, seasonText,
                                 _input.inPlayer};
  auto sheet = std::make_unique<StreamsSheet>(std::move(sheetInput), _input.service, _services);
  if (!_input.service) {
    StreamsSheet* opened = sheet.get();
    // track_obj drops this slot when the sheet is destroyed, so the raw pointer is not used after
    // the sheet is gone.
    _serviceReady.connect(sigc::track_obj([this, opened] { opened->setService(_input.service); }, *opened));
  }
  // The sheet's callback can run after the selector is gone, so it checks this watch before it
  // touches a member.
  auto watch = _alive.watch();
  bool inPlayer = _input.inPlayer;
  SheetOptions options;
  options.fullHeight = true;
  openBottomSheet(*this, std::move(sheet), options, [this, watch, inPlayer](std::any result) {
    if (!watch) return;
    if (!inPlayer) {
      _state->getWatchHistory();
      return;
    }
    // The pointer form of any_cast gives null for an empty or different result instead of
    // throwing, so a sheet closed without a media URL source leaves the page open.
    auto* source = std::any_cast<std::shared_ptr<DocSource>>(&result);
    if (!source || !dynamic_cast<MediaURLSource*>(source->get())) return;
    if (Page* holder = Page::of(*this)) holder->close(*source);
  });
}

}  // namespace korvel
