#include "app/features/doc_viewer/video/video_viewer_state.h"

#include <glib.h>

#include <cmath>

#include "platform/core/async.h"
#include "platform/core/log.h"

namespace korvel {

int64_t calculateSecondsFromProgress(double durationSeconds, double progress) {
  double share = std::clamp(progress, 0.0, 100.0) / 100.0;
  return int64_t(std::round(share * durationSeconds));
}

int64_t progressPercent(int64_t positionSeconds, int64_t durationSeconds) {
  if (durationSeconds <= 0) return 0;
  return int64_t(std::round(double(positionSeconds) / double(durationSeconds) * 100.0));
}

std::string playerTitle(const std::string& title) {
  static const std::string suffix = ".mp4";
  if (title.size() >= suffix.size() && title.compare(title.size() - suffix.size(), suffix.size(), suffix) == 0)
    return title.substr(0, title.size() - suffix.size());
  return title;
}

std::string historyIdOf(const DocSource& source) {
  if (auto* file = dynamic_cast<const FileSource*>(&source); file && file->id == "external") {
    gchar* absolute = g_canonicalize_filename(file->path.c_str(), nullptr);
    std::string path = absolute;
    g_free(absolute);
    return path;
  }
  return source.id;
}

namespace {
// What the player is given for a source: a path or a URL; nothing for kinds it cannot open.
// An add-on's URL is played only over HTTP(S): libmpv also takes addresses that run filters or
// read local files ("av://", "edl://", "file://"), which no add-on may choose. A file is always
// given as an absolute path, so no part of its name can read as such a prefix.
std::optional<std::string> targetOf(const DocSource& source) {
  if (auto* file = dynamic_cast<const FileSource*>(&source)) {
    gchar* absolute = g_canonicalize_filename(file->path.c_str(), nullptr);
    std::string path = absolute;
    g_free(absolute);
    return path;
  }
  if (auto* url = dynamic_cast<const URLSource*>(&source)) {
    if (!dynamic_cast<const MediaURLSource*>(&source) && !dynamic_cast<const TorrentSource*>(&source))
      return std::nullopt;
    gchar* scheme = g_uri_parse_scheme(url->url.c_str());
    std::string s = scheme ? scheme : "";
    g_free(scheme);
    if (g_ascii_strcasecmp(s.c_str(), "http") == 0 || g_ascii_strcasecmp(s.c_str(), "https") == 0) return url->url;
    log("video: not an http or https address; not played");
  }
  return std::nullopt;
}

bool isPseudo(const player::Track& t) { return t.id == "auto" || t.id == "no"; }

bool matches(const player::Track& t, const std::string& code) {
  // Pseudo-tracks are chosen by id only: "no" is also Norwegian's language code.
  if (isPseudo(t)) return false;
  return t.id == code || t.language == code || t.title == code;
}
}  // namespace

VideoViewerState::VideoViewerState(Inputs inputs, Services services, Options options)
    : _inputs(std::move(inputs)), _services(std::move(services)), _options(std::move(options)) {
  _source = _inputs.source;
  auto playerOptions = _options.player;
  playerOptions.extra.emplace_back("network-timeout", "60");
  _player = player::Player::create(std::move(playerOptions));
}

VideoViewerState::~VideoViewerState() { close(); }

void VideoViewerState::start() {
  if (_started || _closed) return;
  _started = true;
  auto watch = _alive.watch();
  // Next and previous open the season list: moving to another episode needs its stream chosen.
  player::MprisService::Controls controls;
  if (canOpenSeasons()) controls.next = controls.previous = [this, watch] {
    if (watch) spawn(onLibrarySelect());
  };
  _mpris = std::make_unique<player::MprisService>(_player, std::move(controls));
  auto showTrack = [this] {
    std::optional<std::string> art;
    if (_inputs.item && _inputs.item->poster) art = *_inputs.item->poster;
    _mpris->setTrack({title(), art});
  };
  showTrack();
  _subscriptions.push_back(_changed.connect(showTrack));
  _subscriptions.push_back(_player->signalCompleted().connect([this](bool completed) {
    // The end of a file opens the seasons once per loaded file; a failed load never ends.
    if (!completed || !_loaded || _completedHandled == _loadGeneration) return;
    _completedHandled = _loadGeneration;
    spawn(onLibrarySelect());
  }));
  _subscriptions.push_back(_player->signalTracks().connect([this](const player::Tracks& tracks) {
    setDefaultAudioTracks(tracks);
    onPlaybackReady(tracks);
  }));
  _subscriptions.push_back(_player->signalFileLoaded().connect([this](const std::string&, int64_t entry) { onFileLoaded(entry); }));
  _subscriptions.push_back(_player->signalLoadFailed().connect([this](int64_t entry, const std::string& error) {
    // A file that played and then broke off (its picture gone, the network lost) keeps the place
    // it reached; nothing of a file that never loaded may be saved over its progress.
    if (_loaded && _loaded->entry == entry) saveWatchHistory();
    _pending.reset();
    _loaded.reset();
    log("video: could not play " + historyIdOf(*_source) + ": " + error);
  }));
  _subscriptions.push_back(_player->signalPlaying().connect([this](bool playing) {
    if (playing) saveWatchHistory();
  }));

  auto languages = [](Services* services, Alive::Watch watch, VideoViewerState* self) -> Task<void> {
    LanguageList list = co_await services->languages();
    if (!watch) co_return;
    self->_languages = std::move(list);
    self->_changed.emit();
  };
  if (_services.languages) spawn(languages(&_services, watch, this));

  auto startPlayer = [](std::shared_ptr<player::Player> p) -> Task<void> { co_await p->start(); };
  spawn(startPlayer(_player));
  spawn(loadFile());
  _saveTimer.startPeriodic(_options.saveIntervalMs, [this] { saveWatchHistory(); });
}

Task<void> VideoViewerState::loadFile() {
  auto watch = _alive.watch();
  // The file being left gets its last place, as on close.
  saveWatchHistory();
  uint64_t generation = ++_loadGeneration;
  _pending.reset();
  _loaded.reset();
  _defaultsApplied = false;
  std::shared_ptr<DocSource> source = _source;
  Loaded key{historyIdOf(*source), source->season};
  std::shared_ptr<BaseWatchHistory> history = _services.watchHistory;
  std::shared_ptr<player::Player> player = _player;

  int64_t startSeconds = 0;
  if (history) {
    // A failed lookup leaves the file unopened, as a blank picture.
    auto found = co_await history->getItemWatchHistory({WatchHistoryGetRequest{key.id, key.season}});
    if (!found.empty()) startSeconds = calculateSecondsFromProgress(found[0].duration, double(found[0].progress));
  }
  if (!watch || _closed || generation != _loadGeneration) co_return;
  // Opened before the picture has a renderer, libmpv would play the file without video.
  co_await player->start();
  co_await player->outputReady();
  if (!watch || _closed || generation != _loadGeneration || player->disposed()) co_return;

  std::optional<std::string> target = targetOf(*source);
  if (!target) co_return;
  std::map<std::string, std::string> headers;
  if (auto* url = dynamic_cast<const URLSource*>(source.get())) headers = url->headers;
  _pending = Pending{generation, 0, key};
  _pending->entry = player->open(*target, double(startSeconds), headers);
}

void VideoViewerState::onFileLoaded(int64_t entry) {
  // Only the file asked for last counts: progress is saved under the id of what is really playing.
  if (!_pending || _pending->generation != _loadGeneration || _pending->entry != entry) return;
  _loaded = _pending->key;
  _loaded->entry = entry;
  _pending.reset();
  setDefaultAudioTracks(_player->tracks());
  onPlaybackReady(_player->tracks());
}

void VideoViewerState::saveWatchHistory() {
  if (!_loaded || !_services.watchHistory) return;
  const auto& state = _player->state();
  int64_t duration = int64_t(state.duration);
  int64_t position = int64_t(state.position);
  int64_t progress = progressPercent(position, duration);
  if (progress == 0) return;
  WatchHistory record{_loaded->id, _loaded->season, std::nullopt, progress, double(duration)};
  auto save = [](std::shared_ptr<BaseWatchHistory> history, WatchHistory r) -> Task<void> {
    try {
      co_await history->saveWatchHistory(std::move(r));
    } catch (const std::exception& e) {
      log(std::string("video: progress not saved: ") + e.what());
    }
  };
  spawn(save(_services.watchHistory, std::move(record)));
}

void VideoViewerState::setDefaultAudioTracks(const player::Tracks& tracks) {
  // Once per loaded file: libmpv reports the track list again on every selection, and applying
  // the defaults then would undo the user's own choice.
  if (_defaultsApplied || !_loaded) return;
  _defaultsApplied = true;
  const PlaybackConfig& config = _services.config;
  _player->setSpeed(config.playbackSpeed);
  for (const auto& t : tracks.audio) {
    if (matches(t, config.defaultAudioTrack)) {
      _player->selectAudio(t.id);
      break;
    }
  }
  if (config.disableSubtitle) {
    _player->selectSubtitle("no");
  } else {
    for (const auto& t : tracks.subtitle) {
      if (matches(t, config.defaultSubtitleTrack)) {
        _player->selectSubtitle(t.id);
        break;
      }
    }
  }
}

void VideoViewerState::onPlaybackReady(const player::Tracks& tracks) {
  _audio.clear();
  _subtitle.clear();
  for (const auto& t : tracks.audio)
    if (!isPseudo(t)) _audio.push_back(t);
  for (const auto& t : tracks.subtitle)
    if (t.id != "auto") _subtitle.push_back(t);
  _changed.emit();
}

std::vector<TrackChoice> VideoViewerState::choices(const std::vector<player::Track>& tracks,
                                                   const std::string& selected) const {
  std::vector<TrackChoice> out;
  for (const auto& t : tracks) {
    std::string label;
    if (t.id == "no") {
      label = "Off";  // not looked up: "no" would read as Norwegian
    } else {
      label = t.language ? *t.language : t.title ? *t.title : t.id;
      label = languageName(_languages, label);
    }
    out.push_back(TrackChoice{t.id, label, t.id == selected});
  }
  return out;
}

std::vector<TrackChoice> VideoViewerState::audioChoices() const { return choices(_audio, _player->state().audioId); }
std::vector<TrackChoice> VideoViewerState::subtitleChoices() const {
  return choices(_subtitle, _player->state().subtitleId);
}

bool VideoViewerState::canOpenSeasons() const {
  return _inputs.item && _inputs.library && _inputs.season && _services.openSeasons;
}

Task<void> VideoViewerState::onLibrarySelect() {
  if (!canOpenSeasons() || _seasonsOpen || _closed) co_return;
  auto watch = _alive.watch();
  _player->pause();
  _seasonsOpen = true;
  std::optional<int> initialSeason;
  const std::string& text = *_inputs.season;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (!text.empty() && end && *end == '\0') initialSeason = int(value);
  SeasonsRequest request{*_inputs.item, initialSeason, *_inputs.library, _inputs.connection};
  std::shared_ptr<DocSource> chosen = co_await _services.openSeasons(std::move(request));
  if (!watch) co_return;
  _seasonsOpen = false;
  if (chosen && dynamic_cast<MediaURLSource*>(chosen.get())) {
    _source = std::move(chosen);
    _changed.emit();
    co_await loadFile();
  }
}

void VideoViewerState::close() {
  if (_closed) return;
  // One last save, so stopping never loses what was watched since the last tick.
  if (_started) saveWatchHistory();
  _closed = true;
  _saveTimer.cancel();
  for (auto& c : _subscriptions) c.disconnect();
  _subscriptions.clear();
  _alive.kill();
  _scope.cancel();
  _mpris.reset();
  _player->dispose();
}

}  // namespace korvel
