#pragma once
// What the video viewer does, without GTK: opens the source at its saved place, applies the
// choices last made for the series or movie and then the playback settings once per loaded file,
// remembers the user's new choices, lists the track choices, saves progress for the file the
// player has loaded, and moves on to another episode through the seasons dialog.
#include <sigc++/sigc++.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/database/playback_choices_table.h"
#include "app/features/connection/addon_subtitles.h"
#include "app/features/connection/types/meta.h"
#include "app/features/connection/types/stream_list.h"
#include "app/features/doc_viewer/doc_source.h"
#include "app/features/watch_history/base_watch_history.h"
#include "app/utils/languages.h"
#include "app/utils/playback_config.h"
#include "platform/player/mpris_service.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/timer.h"
#include "platform/player/player.h"

namespace korvel {

class BaseConnectionService;

// Whole seconds at `progress` percent (clamped to 0…100) of `durationSeconds`, halves away from 0.
int64_t calculateSecondsFromProgress(double durationSeconds, double progress);
// Whole percent of `positionSeconds` in `durationSeconds` (0 when the duration is not positive).
int64_t progressPercent(int64_t positionSeconds, int64_t durationSeconds);
// The title the controls show: ".mp4" (exactly) taken off the end.
std::string playerTitle(const std::string& title);
// The watch-history id of a source: its id, but a file handed over by the desktop is known by its
// absolute path, so two such files never share progress.
std::string historyIdOf(const DocSource& source);

struct TrackChoice {
  std::string id;
  std::string label;  // language name, else language, title or id; the "no" entry reads "Off"
  bool selected = false;
};

// What the seasons dialog is opened with.
struct SeasonsRequest {
  Meta item;
  std::optional<int> initialSeason;
  std::string library;
  std::shared_ptr<BaseConnectionService> connection;
};

class VideoViewerState {
 public:
  struct Inputs {
    std::shared_ptr<DocSource> source;
    std::optional<Meta> item;
    std::shared_ptr<BaseConnectionService> connection;
    std::optional<std::string> season;
    std::optional<std::string> library;
  };
  struct Services {
    std::shared_ptr<BaseWatchHistory> watchHistory;
    PlaybackConfig config;
    std::function<Task<LanguageList>()> languages = [] { return loadLanguages(); };
    // Shows the seasons dialog; completes with the source chosen there, or null.
    std::function<Task<std::shared_ptr<DocSource>>(SeasonsRequest)> openSeasons;
    // The add-ons' subtitles for a video; unset: those of the connection's add-ons, when it has any.
    std::function<Task<std::vector<AddonSubtitle>>(Meta item, std::string videoId, VideoFileFacts facts)> addonSubtitles;
    // A subtitle's URL → a local file of it; unset: the session's SubtitleCache.
    std::function<Task<std::string>(std::string url)> fetchSubtitle;
    // Every stream the add-ons offer for an episode (all add-ons answered); unset: those of the
    // connection, when there is one.
    std::function<Task<std::vector<StreamList>>(Meta episode, std::string season)> streamsFor;
  };
  struct Options {
    unsigned saveIntervalMs = 60000;
    unsigned nextCountdownSeconds = 10;
    player::Player::Options player;
  };

  VideoViewerState(Inputs inputs, Services services, Options options);
  VideoViewerState(Inputs inputs, Services services) : VideoViewerState(std::move(inputs), std::move(services), Options{}) {}
  ~VideoViewerState();
  VideoViewerState(const VideoViewerState&) = delete;
  VideoViewerState& operator=(const VideoViewerState&) = delete;

  // Subscribes, loads the languages, opens the file and starts the save timer.
  void start();
  // Saves once more (when a file is loaded and its position known) and lets the player go.
  void close();
  bool closed() const { return _closed; }

  Task<void> loadFile();
  void saveWatchHistory();
  void setDefaultAudioTracks(const player::Tracks& tracks);
  void onPlaybackReady(const player::Tracks& tracks);
  Task<void> onLibrarySelect();

  player::Player& player() { return *_player; }
  std::shared_ptr<player::Player> playerHandle() { return _player; }
  const DocSource& source() const { return *_source; }
  std::string title() const { return playerTitle(_source->title); }
  bool canOpenSeasons() const;
  bool seasonsOpen() const { return _seasonsOpen; }

  // The choices with the player's current track marked.
  std::vector<TrackChoice> audioChoices() const;
  std::vector<TrackChoice> subtitleChoices() const;
  const LanguageList& languages() const { return _languages; }

  // Subtitles from the add-ons and the stream itself for the loaded file, listed after the file's
  // own tracks; the one whose track is playing is marked.
  std::vector<TrackChoice> addonSubtitleChoices() const;
  const std::vector<AddonSubtitle>& addonSubtitles() const { return _addonSubtitles; }
  // The user's choices: applied now and remembered for the series (or movie).
  void chooseAudio(const std::string& trackId);
  void chooseSubtitle(const std::string& trackId);
  void chooseSpeed(double rate);
  void setSubtitleDelay(double seconds);
  void setAudioDelay(double seconds);
  double subtitleDelay() const { return _choices.subtitleDelay; }
  double audioDelay() const { return _choices.audioDelay; }
  // What is remembered for the item now (and saved on each choice).
  const PlaybackChoices& choices() const { return _choices; }
  std::string choicesKey() const;

  // Whether the add-ons have been asked for the loaded file.
  bool addonSubtitlesKnown() const { return _addonSubtitlesFor == _loadGeneration && _loaded; }
  // Fetches and loads add-on subtitle `index` and selects it; completes with the failure line
  // ("Could not load the subtitle: …") or none. Playback goes on as it was when it fails.
  Task<std::optional<std::string>> loadAddonSubtitle(size_t index);

  // The watch-history id and season of the file the player reports loaded; none while loading.
  struct Loaded {
    std::string id;
    std::optional<std::string> season;
    int64_t entry = 0;  // libmpv's id of the loaded file
  };
  const std::optional<Loaded>& loaded() const { return _loaded; }
  bool defaultsApplied() const { return _defaultsApplied; }

  // Auto-play at the end of an episode: the countdown to the next one while it runs.
  struct NextUp {
    std::string label;  // "S1 E2 · Name"
    int secondsLeft = 0;
    std::string text() const { return "Next episode in " + std::to_string(secondsLeft) + " s"; }
  };
  const std::optional<NextUp>& nextUp() const { return _nextUp; }
  void playNextNow();
  // Stops the countdown; the player stays at the end.
  void cancelNext();
  // The end of an episode: auto-play when it is on and a stream to go on with exists, else the
  // seasons dialog.
  Task<void> onEpisodeEnd();

  // Something shown changed (choices, languages, source, the countdown).
  sigc::signal<void()>& signalChanged() { return _changed; }

 private:
  std::vector<TrackChoice> choices(const std::vector<player::Track>& tracks, const std::string& selected) const;
  void onFileLoaded(int64_t entry);
  Task<void> gatherSubtitles(uint64_t generation);
  void pickDefaultAddonSubtitle();
  void rememberChoices();
  void tickNext();
  Task<void> playNext();
  // The subtitle language wanted: the one remembered, else the setting's; none when off.
  std::optional<std::string> wantedSubtitleLanguage() const;
  std::string addonLabel(const AddonSubtitle& subtitle) const;

  Inputs _inputs;
  Services _services;
  Options _options;
  std::shared_ptr<DocSource> _source;
  std::shared_ptr<player::Player> _player;
  // The desktop's media controls while the viewer plays; gone once it closes.
  std::unique_ptr<player::MprisService> _mpris;
  LanguageList _languages;
  PlaybackChoices _choices;               // of the item playing: remembered, then changed by the user
  std::optional<PlaybackChoices> _remembered;  // as read when the file was opened
  std::vector<player::Track> _audio, _subtitle;
  bool _defaultsApplied = false;
  bool _seasonsOpen = false;
  bool _closed = false;
  bool _started = false;
  uint64_t _loadGeneration = 0;
  // What the last open asked for, until libmpv reports that entry loaded.
  struct Pending {
    uint64_t generation;
    int64_t entry;
    Loaded key;
  };
  std::optional<Pending> _pending;
  std::optional<Loaded> _loaded;
  uint64_t _completedHandled = 0;
  std::vector<AddonSubtitle> _addonSubtitles;
  uint64_t _addonSubtitlesFor = 0;  // the load generation they belong to
  uint64_t _defaultPickFor = 0;     // the load generation whose add-on default was looked for
  std::map<std::string, std::string> _addedTracks;  // subtitle URL → the title its track was added with
  uint64_t _addedCount = 0;  // the load generation whose end already opened the seasons
  Timer _saveTimer;
  Timer _nextTimer;
  std::optional<NextUp> _nextUp;
  std::shared_ptr<DocSource> _nextSource;
  std::string _nextSeason;
  std::vector<sigc::connection> _subscriptions;
  sigc::signal<void()> _changed;
  CancelScope _scope;
  Alive _alive;
};

}  // namespace korvel
