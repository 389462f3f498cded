/*
 * Drives one video player: it opens a source where it was last left, applies the remembered
 * choices, gathers subtitles, saves progress and moves on to the next episode. start() connects
 * the player's signals and begins loadFile(); onFileLoaded() then confirms the file, after which
 * defaults are applied and progress can be saved. Waits are coroutines, so _loadGeneration tells a
 * current load from an overtaken one, and an alive watch tells whether the object still exists.
 * _pending names the file asked for and _loaded the one playing. close() saves a last time and
 * ends everything.
 */
#include "app/features/doc_viewer/video/video_viewer_state.h"

#include <glib.h>

#include <cmath>

#include "app/features/connection/stremio_connection_service.h"
#include "app/features/doc_viewer/video/auto_play.h"
#include "app/features/doc_viewer/video/subtitle_cache.h"
#include "app/features/doc_viewer/video/track_label.h"
#include "platform/core/async.h"
#include "platform/core/log.h"
#include "platform/http/web_url.h"

namespace korvel {

// Turns a stored percentage back into a place: 50 of 5400 s gives 2700. The clamp keeps a record
// outside 0 to 100 from pointing before the start or past the end. As progressPercent() stores
// whole percents, the place is approximate: 1000 s of 7200 s is stored as 14 and comes back as
// 1008 s.
int64_t calculateSecondsFromProgress(double durationSeconds, double progress) {
  double share = std::clamp(progress, 0.0, 100.0) / 100.0;
  return int64_t(std::round(share * durationSeconds));
}

// An unknown duration gives 0, which also avoids dividing by zero; saveWatchHistory() takes 0 as
// nothing to save. Rounding means 30 s of 5400 s counts as 1, but 20 s still as 0.
int64_t progressPercent(int64_t positionSeconds, int64_t durationSeconds) {
  if (durationSeconds <= 0) return 0;
  return int64_t(std::round(double(positionSeconds) / double(durationSeconds) * 100.0));
}

// Cuts one suffix, and only in lower case: "a.mp4.mp4" becomes "a.mp4" and "a.MP4" stays whole.
std::string playerTitle(const std::string& title) {
  static const std::string suffix = ".mp4";
  if (title.size() >= suffix.size() && title.compare(title.size() - suffix.size(), suffix.size(), suffix) == 0)
    return title.substr(0, title.size() - suffix.size());
  return title;
}

// Files with the id "external" all share that id, so their absolute path tells them apart. A
// relative path is resolved against the current directory, but symbolic links are not followed:
// one file reached through two links has two ids.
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
    // A URL source that is neither media nor torrent gives no target, and loadFile() then opens
    // nothing.
    if (!dynamic_cast<const MediaURLSource*>(&source) && !dynamic_cast<const TorrentSource*>(&source))
      return std::nullopt;
    if (isWebUrl(url->url)) return url->url;
    log("video: not an http or https address; not played");
  }
  return std::nullopt;
}

// libmpv's values for "choose by itself" and "none", which are not streams of the file.
bool isPseudo(const player::Track& t) { return t.id == "auto" || t.id == "no"; }

// `code` may be a track id, a language or a title, since the remembered choice and the settings'
// default both come through here.
bool matches(const player::Track& t, const std::string& code) {
  // Pseudo-tracks are chosen by id only: "no" is also Norwegian's language code.
  if (isPseudo(t)) return false;
  return t.id == code || t.language == code || t.title == code;
}
}  // namespace

// Services that the caller set are kept; only empty ones get a default here. Without a Stremio
// connection addonSubtitles stays empty, and gatherSubtitles() uses just what the stream itself
// carries.
VideoViewerState::VideoViewerState(Inputs inputs, Services services, Options options)
    : _inputs(std::move(inputs)), _services(std::move(services)), _options(std::move(options)) {
  _source = _inputs.source;
  if (!_services.addonSubtitles) {
    if (auto addons = std::dynamic_pointer_cast<StremioConnectionService>(_inputs.connection)) {
      _services.addonSubtitles = [addons](Meta item, std::string videoId, VideoFileFacts facts) {
        // The coroutine takes its data as parameters, which are copied into its frame. Captures
        // would live in the lambda object, which is gone once this call returns.
        auto call = [](std::shared_ptr<StremioConnectionService> s, Meta item, std::string videoId,
                       VideoFileFacts facts) -> Task<std::vector<AddonSubtitle>> {
          co_return co_await s->getSubtitles(std::move(item), std::move(videoId), std::move(facts));
        };
        return call(addons, std::move(item), std::move(videoId), std::move(facts));
      };
    }
  }
  if (!_services.streamsFor && _inputs.connection) {
    // Held weakly, so this callback does not keep the connection alive; once it is gone, gather()
    // answers with an empty list.
    std::weak_ptr<BaseConnectionService> connection = _inputs.connection;
    _services.streamsFor = [connection](Meta episode, std::string season) -> Task<std::vector<StreamList>> {
      auto gather = [](std::shared_ptr<BaseConnectionService> service, Meta episode,
                       std::string season) -> Task<std::vector<StreamList>> {
        // Shared with the callback, so a late call still writes to live memory. Each list replaces
        // the one before it, and a call without a list leaves the last good one in place.
        auto all = std::make_shared<std::vector<StreamList>>();
        if (!service) co_return *all;
        co_await service->getStreams(std::move(episode), [all](const std::vector<StreamList>* list, std::exception_ptr) {
          if (list) *all = *list;
        }, std::move(season));
        co_return *all;
      };
      return gather(connection.lock(), std::move(episode), std::move(season));
    };
  }
  if (!_services.fetchSubtitle) _services.fetchSubtitle = [](std::string url) { return SubtitleCache::shared().fetch(std::move(url)); };
  auto playerOptions = _options.player;
  // Counted in seconds by libmpv. Added to a copy, so _options keeps what the caller gave.
  playerOptions.extra.emplace_back("network-timeout", "60");
  _player = player::Player::create(std::move(playerOptions));
}

// Does nothing more if close() was already called.
VideoViewerState::~VideoViewerState() { close(); }

// Works once, and not at all after close(). The signals are connected before the player is started
// and the file loaded, so their handlers are in place for the first events.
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
  // Runs again on every _changed, so the desktop's media controls follow when another episode
  // becomes the source.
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
    // Only loadFile() changes the generation, so reaching the end again after a seek back does
    // nothing more.
    _completedHandled = _loadGeneration;
    spawn(onEpisodeEnd());
  }));
  _subscriptions.push_back(_player->signalTracks().connect([this](const player::Tracks& tracks) {
    // The defaults come first, then the lists for the menus. A track list reported before the file
    // counts as loaded gets no defaults here; onFileLoaded() runs both steps again for that case.
    setDefaultAudioTracks(tracks);
    onPlaybackReady(tracks);
  }));
  _subscriptions.push_back(_player->signalFileLoaded().connect([this](const std::string&, int64_t entry) { onFileLoaded(entry); }));
  _subscriptions.push_back(_player->signalLoadFailed().connect([this](int64_t entry, const std::string& error) {
    // A file that played and then broke off (its picture gone, the network lost) keeps the place
    // it reached; nothing of a file that never loaded may be saved over its progress.
    if (_loaded && _loaded->entry == entry) saveWatchHistory();
    _pending.reset();
    // From here saveWatchHistory() does nothing until another file has loaded.
    _loaded.reset();
    log("video: could not play " + historyIdOf(*_source) + ": " + error);
  }));
  _subscriptions.push_back(_player->signalPlaying().connect([this](bool playing) {
    if (playing) saveWatchHistory();
    // Played on (a seek back from the end): the countdown stops.
    if (playing && _nextUp) cancelNext();
  }));

  auto languages = [](Services* services, Alive::Watch watch, VideoViewerState* self) -> Task<void> {
    LanguageList list = co_await services->languages();
    // The viewer can be closed while the list loads, so the watch is asked before `self` is
    // touched. The signal then lets labels made without the list be built again.
    if (!watch) co_return;
    self->_languages = std::move(list);
    self->_changed.emit();
  };
  if (_services.languages) spawn(languages(&_services, watch, this));

  // The parameter keeps the player alive until its start has finished, even if this object goes
  // first.
  auto startPlayer = [](std::shared_ptr<player::Player> p) -> Task<void> { co_await p->start(); };
  spawn(startPlayer(_player));
  spawn(loadFile());
  _saveTimer.startPeriodic(_options.saveIntervalMs, [this] { saveWatchHistory(); });
}

// Opens _source, at the start and again for each change of episode. Every call takes a new
// generation and compares it after its waits: if load 3 still waits for the history when load 4
// begins, load 3 finds 4 in _loadGeneration and stops without opening its file.
Task<void> VideoViewerState::loadFile() {
  auto watch = _alive.watch();
  // The file being left gets its last place, as on close.
  saveWatchHistory();
  uint64_t generation = ++_loadGeneration;
  _pending.reset();
  // Must follow the save above, which takes the id and season of its record from _loaded.
  _loaded.reset();
  _defaultsApplied = false;
  _addonSubtitles.clear();
  _addedTracks.clear();
  // Local copies, since _source may be replaced during the waits below.
  std::shared_ptr<DocSource> source = _source;
  Loaded key{historyIdOf(*source), source->season};
  std::shared_ptr<BaseWatchHistory> history = _services.watchHistory;
  std::shared_ptr<player::Player> player = _player;

  int64_t startSeconds = 0;
  std::optional<PlaybackChoices> remembered;
  if (history) {
    // A failed lookup leaves the file unopened, as a blank picture.
    auto found = co_await history->getItemWatchHistory({WatchHistoryGetRequest{key.id, key.season}});
    // Without a record the file starts at 0. A record of 5400 s at 50 percent starts it at 2700 s.
    if (!found.empty()) startSeconds = calculateSecondsFromProgress(found[0].duration, double(found[0].progress));
    try {
      remembered = co_await history->playbackChoices(choicesKey());
    } catch (const std::exception& e) {
      // Unlike a failed history lookup, this costs only the remembered choices: the file still
      // opens, with the settings' defaults.
      log(std::string("video: remembered choices not read: ") + e.what());
    }
  }
  if (!watch || _closed || generation != _loadGeneration) co_return;
  // _remembered stays empty when nothing was stored, which lets the settings decide. _choices is
  // the working copy that the user's changes go into.
  _remembered = remembered;
  _choices = remembered.value_or(PlaybackChoices{});
  if (!watch || _closed || generation != _loadGeneration) co_return;
  // Opened before the picture has a renderer, libmpv would play the file without video.
  co_await player->start();
  co_await player->outputReady();
  if (!watch || _closed || generation != _loadGeneration || player->disposed()) co_return;

  std::optional<std::string> target = targetOf(*source);
  if (!target) co_return;
  std::map<std::string, std::string> headers;
  if (auto* url = dynamic_cast<const URLSource*>(source.get())) headers = url->headers;
  // The entry number is known only when open() returns. onFileLoaded() compares it with the number
  // the player reports.
  _pending = Pending{generation, 0, key};
  _pending->entry = player->open(*target, double(startSeconds), headers);
}

void VideoViewerState::onFileLoaded(int64_t entry) {
  // Only the file asked for last counts: progress is saved under the id of what is really playing.
  if (!_pending || _pending->generation != _loadGeneration || _pending->entry != entry) return;
  // Set before the defaults are applied, because setDefaultAudioTracks() does nothing without a
  // loaded file.
  _loaded = _pending->key;
  _loaded->entry = entry;
  _pending.reset();
  setDefaultAudioTracks(_player->tracks());
  onPlaybackReady(_player->tracks());
  spawn(gatherSubtitles(_loadGeneration));
}

// Collects the stream's own subtitles first, then those of the add-ons. If the add-ons fail, the
// stream's own are still offered.
Task<void> VideoViewerState::gatherSubtitles(uint64_t generation) {
  auto watch = _alive.watch();
  std::shared_ptr<DocSource> source = _source;
  std::vector<AddonSubtitle> all;
  if (auto* url = dynamic_cast<const URLSource*>(source.get())) all = url->subtitles;
  auto ask = _services.addonSubtitles;
  if (ask && _inputs.item) {
    Meta item = *_inputs.item;
    try {
      // What the add-ons are told about the file, read from the path or from the URL with the
      // stream's own headers. For another kind of source it stays as constructed.
      VideoFileFacts facts;
      if (auto* file = dynamic_cast<const FileSource*>(source.get())) {
        facts = co_await videoFileFactsOfPath(file->path);
      } else if (auto* url = dynamic_cast<const URLSource*>(source.get())) {
        Headers headers(url->headers.begin(), url->headers.end());
        // The token lets close() cancel this request.
        facts = co_await videoFileFactsOfUrl(url->url, std::move(headers), _scope.token());
      }
      if (!watch || generation != _loadGeneration) co_return;
      for (auto& s : co_await ask(std::move(item), source->id, std::move(facts))) all.push_back(std::move(s));
    } catch (const std::exception& e) {
      if (!watch) co_return;
      log(std::string("video: no add-on subtitles: ") + e.what());
    }
  }
  if (!watch || generation != _loadGeneration) co_return;
  // One entry per file: a stream and its add-on may both name it.
  std::vector<AddonSubtitle> unique;
  // The first entry for a URL wins, so the stream's own language and id are kept over an add-on's.
  for (auto& s : all)
    if (std::none_of(unique.begin(), unique.end(), [&](const AddonSubtitle& u) { return u.url == s.url; }))
      unique.push_back(std::move(s));
  _addonSubtitles = std::move(unique);
  // Noted for an empty list as well.
  _addonSubtitlesFor = generation;
  _changed.emit();
  pickDefaultAddonSubtitle();
}

// Runs after gathering and needs the file's defaults applied first, so an add-on's subtitle is
// fetched only when the file has no track in the wanted language.
void VideoViewerState::pickDefaultAddonSubtitle() {
  // Once per file, after the file's own tracks had their chance.
  if (!_loaded || !_defaultsApplied || !addonSubtitlesKnown() || _defaultPickFor == _loadGeneration) return;
  // Marked before the search, so an attempt that finds nothing is not repeated for this file.
  _defaultPickFor = _loadGeneration;
  std::optional<std::string> code = wantedSubtitleLanguage();
  if (!code) return;
  for (const auto& t : _player->tracks().subtitle)
    if (matches(t, *code)) return;
  // Add-ons write ISO 639-2 codes, the setting may hold another code of the same language.
  std::string wanted = languageName(_languages, *code);
  // The first match wins, by equal code or equal language name: a wanted "en" accepts an add-on's
  // "eng" if the language list gives both the same name.
  for (size_t i = 0; i < _addonSubtitles.size(); ++i) {
    const std::string& lang = _addonSubtitles[i].lang;
    if (lang == *code || languageName(_languages, lang) == wanted) {
      // The message that loadAddonSubtitle() returns goes only to the log here, and only if the
      // viewer still exists.
      auto quiet = [](VideoViewerState* self, size_t i, Alive::Watch watch) -> Task<void> {
        auto failure = co_await self->loadAddonSubtitle(i);
        if (watch && failure) log("video: " + *failure);
      };
      spawn(quiet(this, i, _alive.watch()));
      return;
    }
  }
}

// A language named "English" from an add-on named "Subs" reads "English · Subs"; without an add-on
// name the language stands alone.
std::string VideoViewerState::addonLabel(const AddonSubtitle& subtitle) const {
  std::string label = languageName(_languages, subtitle.lang);
  return subtitle.addonName.empty() ? label : label + " \u00b7 " + subtitle.addonName;
}

// The choice's id is the subtitle's URL, as there is no track id before it is loaded. To find the
// selected one, the URL leads to the title it was added under, the title to the player's track,
// and that track's id is compared with the current one.
std::vector<TrackChoice> VideoViewerState::addonSubtitleChoices() const {
  std::vector<TrackChoice> out;
  const std::string& current = _player->state().subtitleId;
  for (const auto& s : _addonSubtitles) {
    bool selected = false;
    if (auto it = _addedTracks.find(s.url); it != _addedTracks.end())
      for (const auto& t : _player->tracks().subtitle)
        if (t.title == it->second && t.id == current) selected = true;
    out.push_back(TrackChoice{s.url, addonLabel(s), selected});
  }
  return out;
}

// Gives nothing on success and a message for the user on failure. Closing the viewer during the
// fetch also gives nothing, as nobody is left to tell.
Task<std::optional<std::string>> VideoViewerState::loadAddonSubtitle(size_t index) {
  if (index >= _addonSubtitles.size() || !_loaded) co_return std::optional<std::string>("Could not load the subtitle: nothing is playing");
  auto watch = _alive.watch();
  uint64_t generation = _loadGeneration;
  // A copy, because another load can clear or replace the list while the file is fetched.
  AddonSubtitle subtitle = _addonSubtitles[index];
  // Already a track of this file: select it again rather than add a copy.
  if (auto it = _addedTracks.find(subtitle.url); it != _addedTracks.end()) {
    for (const auto& t : _player->tracks().subtitle)
      if (t.title == it->second) {
        _player->selectSubtitle(t.id);
        co_return std::nullopt;
      }
  }
  std::optional<std::string> failure;
  std::string path;
  try {
    path = co_await _services.fetchSubtitle(subtitle.url);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The watch is asked first: _closed and _loadGeneration may only be read while the object
  // exists.
  if (!watch || _closed) co_return std::nullopt;
  if (generation != _loadGeneration) co_return std::optional<std::string>("Could not load the subtitle: the video changed");
  if (!failure) {
    // The title is how an added track is found again, here and in onPlaybackReady(). The counter
    // is not reset between files, so titles do not repeat within one viewer.
    std::string title = "Add-on subtitle " + std::to_string(++_addedCount);
    if (_player->addSubtitle(path, title, subtitle.lang)) _addedTracks[subtitle.url] = title;
    else failure = "the player could not read it";
  }
  if (failure) {
    log("video: subtitle " + subtitle.id + " not loaded: " + *failure);
    co_return "Could not load the subtitle: " + *failure;
  }
  // A subtitle without a language leaves the remembered one alone. The automatic pick comes
  // through here too: a wanted "en" met by "eng" is remembered as "eng".
  if (!subtitle.lang.empty() && _choices.subtitleLanguage != subtitle.lang) {
    _choices.subtitleLanguage = subtitle.lang;
    rememberChoices();
  }
  _changed.emit();
  co_return std::nullopt;
}

// Called by the timer, when play begins, before another file is loaded, when a playing file breaks
// off and on close. The record goes under _loaded's id, not _source's, since _source may already
// name the next file.
void VideoViewerState::saveWatchHistory() {
  if (!_loaded || !_services.watchHistory) return;
  const auto& state = _player->state();
  int64_t duration = int64_t(state.duration);
  int64_t position = int64_t(state.position);
  int64_t progress = progressPercent(position, duration);
  // Zero means the duration is unknown or play has barely begun, and saving it would wipe out an
  // earlier place.
  if (progress == 0) return;
  WatchHistory record{_loaded->id, _loaded->season, std::nullopt, progress, double(duration)};
  // The coroutine owns the history and the record, so a save begun by close() does not depend on
  // this object.
  auto save = [](std::shared_ptr<BaseWatchHistory> history, WatchHistory r) -> Task<void> {
    try {
      co_await history->saveWatchHistory(std::move(r));
    } catch (const std::exception& e) {
      log(std::string("video: progress not saved: ") + e.what());
    }
  };
  spawn(save(_services.watchHistory, std::move(record)));
}

std::string VideoViewerState::choicesKey() const {
  // A file handed over by the desktop is known by its path, which may hold a ":".
  if (auto* file = dynamic_cast<const FileSource*>(_source.get()); file && file->id == "external") return historyIdOf(*file);
  return playbackChoicesKey(_source->id);
}

// The user's remembered choice outranks the settings: "off" gives no subtitles even if the
// settings name a language. A remembered language stands even when the file lacks it; the settings
// are not asked then. No value means subtitles are not wanted.
std::optional<std::string> VideoViewerState::wantedSubtitleLanguage() const {
  if (_remembered && _remembered->subtitleLanguage) {
    if (*_remembered->subtitleLanguage == "off") return std::nullopt;
    return _remembered->subtitleLanguage;
  }
  const PlaybackConfig& config = _services.config;
  if (config.disableSubtitle || config.defaultSubtitleTrack.empty()) return std::nullopt;
  return config.defaultSubtitleTrack;
}

void VideoViewerState::setDefaultAudioTracks(const player::Tracks& tracks) {
  // Once per loaded file: libmpv reports the track list again on every selection, and applying
  // the defaults then would undo the user's own choice.
  if (_defaultsApplied || !_loaded) return;
  // Set before the selections below, since each of them can make the player report its tracks
  // again.
  _defaultsApplied = true;
  const PlaybackConfig& config = _services.config;
  // What the user chose for this series or movie comes before the settings' defaults.
  const std::optional<PlaybackChoices>& r = _remembered;
  _player->setSpeed(r && r->speed ? *r->speed : config.playbackSpeed);
  if (r) {
    _player->setSubtitleDelay(r->subtitleDelay);
    _player->setAudioDelay(r->audioDelay);
  }
  // Takes the first matching track and tells whether there was one, so a remembered language
  // missing from this file falls back to the settings' default.
  auto pickAudio = [&](const std::string& code) {
    for (const auto& t : tracks.audio)
      if (matches(t, code)) {
        _player->selectAudio(t.id);
        return true;
      }
    return false;
  };
  if (!(r && r->audioLanguage && pickAudio(*r->audioLanguage))) pickAudio(config.defaultAudioTrack);
  std::optional<std::string> subtitle = wantedSubtitleLanguage();
  if (!subtitle) {
    // Said outright, because libmpv may otherwise select a subtitle track by itself.
    _player->selectSubtitle("no");
  } else {
    // If no track matches, the selection is left as it is, and pickDefaultAddonSubtitle() may
    // still load one.
    for (const auto& t : tracks.subtitle) {
      if (matches(t, *subtitle)) {
        _player->selectSubtitle(t.id);
        break;
      }
    }
  }
}

namespace {
// Gives nothing both for an unknown id and for a track without a language; the remembered language
// then stays as it was.
std::optional<std::string> languageOfTrack(const std::vector<player::Track>& tracks, const std::string& id) {
  for (const auto& t : tracks)
    if (t.id == id) return t.language;
  return std::nullopt;
}
}  // namespace

// Writes the whole of _choices, so a change of speed also stores the languages and delays. Without
// a history nothing is stored and _remembered does not change.
void VideoViewerState::rememberChoices() {
  if (!_services.watchHistory) return;
  auto save = [](std::shared_ptr<BaseWatchHistory> history, std::string key, PlaybackChoices c) -> Task<void> {
    try {
      co_await history->savePlaybackChoices(std::move(key), std::move(c));
    } catch (const std::exception& e) {
      log(std::string("video: choices not remembered: ") + e.what());
    }
  };
  // The next file of the series starts from what is remembered now.
  _remembered = _choices;
  spawn(save(_services.watchHistory, choicesKey(), _choices));
}

// The language is remembered, not the track id, because ids are numbered within one file and may
// mean another track in the next episode.
void VideoViewerState::chooseAudio(const std::string& trackId) {
  _player->selectAudio(trackId);
  if (auto language = languageOfTrack(_player->tracks().audio, trackId)) _choices.audioLanguage = *language;
  rememberChoices();
}

void VideoViewerState::chooseSubtitle(const std::string& trackId) {
  _player->selectSubtitle(trackId);
  // Stored as "off" since "no" could be read as Norwegian. wantedSubtitleLanguage() looks for this
  // very word.
  if (trackId == "no") _choices.subtitleLanguage = "off";
  else if (auto language = languageOfTrack(_player->tracks().subtitle, trackId)) _choices.subtitleLanguage = *language;
  rememberChoices();
}

void VideoViewerState::chooseSpeed(double rate) {
  _player->setSpeed(rate);
  _choices.speed = rate;
  rememberChoices();
}

void VideoViewerState::setSubtitleDelay(double seconds) {
  // Infinity and NaN are ignored, so neither reaches the player or the stored choices.
  if (!std::isfinite(seconds)) return;
  // Whole milliseconds: steps of 0.1 s add up without drift.
  seconds = std::round(seconds * 1000) / 1000;
  _player->setSubtitleDelay(seconds);
  _choices.subtitleDelay = seconds;
  rememberChoices();
  _changed.emit();
}

void VideoViewerState::setAudioDelay(double seconds) {
  if (!std::isfinite(seconds)) return;
  seconds = std::round(seconds * 1000) / 1000;
  _player->setAudioDelay(seconds);
  _choices.audioDelay = seconds;
  rememberChoices();
  _changed.emit();
}

// Builds the menu lists anew from each report. Audio drops both pseudo-tracks, while subtitles
// keep "no", which choices() shows as "Off".
void VideoViewerState::onPlaybackReady(const player::Tracks& tracks) {
  _audio.clear();
  _subtitle.clear();
  for (const auto& t : tracks.audio)
    if (!isPseudo(t)) _audio.push_back(t);
  for (const auto& t : tracks.subtitle) {
    if (t.id == "auto") continue;
    // Tracks added from add-ons are listed with the add-on subtitles.
    bool added = t.title && std::any_of(_addedTracks.begin(), _addedTracks.end(),
                                        [&](const auto& a) { return a.second == *t.title; });
    if (!added) _subtitle.push_back(t);
  }
  _changed.emit();
}

std::vector<TrackChoice> VideoViewerState::choices(const std::vector<player::Track>& tracks,
                                                   const std::string& selected) const {
  std::vector<TrackChoice> out;
  for (const auto& t : tracks) {
    std::string label;
    if (t.id == "no") label = "Off";  // not looked up: "no" would read as Norwegian
    else label = trackLabel(t, _languages);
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

// Pauses and asks for a source through the seasons dialog. If none is picked, the video stays
// paused where it was.
Task<void> VideoViewerState::onLibrarySelect() {
  if (!canOpenSeasons() || _seasonsOpen || _closed) co_return;
  auto watch = _alive.watch();
  _player->pause();
  // Set before the wait, so a second request, such as another press of next, does not open a
  // second dialog.
  _seasonsOpen = true;
  std::optional<int> initialSeason;
  const std::string& text = *_inputs.season;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // Only text that is a number to its end counts: "2" opens season 2, while "2a" or an empty text
  // leaves the season unset.
  if (!text.empty() && end && *end == '\0') initialSeason = int(value);
  SeasonsRequest request{*_inputs.item, initialSeason, *_inputs.library, _inputs.connection};
  std::shared_ptr<DocSource> chosen = co_await _services.openSeasons(std::move(request));
  if (!watch) co_return;
  _seasonsOpen = false;
  if (chosen && dynamic_cast<MediaURLSource*>(chosen.get())) {
    // _loaded still names the old file, so loadFile() saves its last place under the right id.
    _source = std::move(chosen);
    _changed.emit();
    co_await loadFile();
  }
}

// Ends in one of two ways: a countdown to the next episode, or the seasons dialog. The countdown
// needs auto-play on, a stream with a binge group, a next episode and a matching stream for it. A
// failed request for streams leads to the dialog as well.
Task<void> VideoViewerState::onEpisodeEnd() {
  if (!canOpenSeasons() || _closed) co_return;
  auto watch = _alive.watch();
  std::optional<Video> next;
  auto* playing = dynamic_cast<const URLSource*>(_source.get());
  if (_services.config.autoPlay && _services.streamsFor && playing && playing->bingeGroup)
    next = nextEpisodeOf(*_inputs.item, _source->id);
  std::optional<size_t> match;
  std::vector<StreamList> streams;
  if (next) {
    try {
      streams = co_await _services.streamsFor(_inputs.item->copyWith(next->id), std::to_string(next->season.value_or(0)));
    } catch (const std::exception& e) {
      if (!watch) co_return;
      log(std::string("video: no streams for the next episode: ") + e.what());
    }
    if (!watch || _closed) co_return;
    // Read again because the source may have been replaced during the wait, leaving the earlier
    // pointer dangling.
    playing = dynamic_cast<const URLSource*>(_source.get());
    if (playing) match = bingeMatch(streams, playing->addonId, playing->bingeGroup);
  }
  // Nothing to go on with by itself: the seasons dialog, as with auto-play off.
  if (!match) {
    co_await onLibrarySelect();
    co_return;
  }
  // A match is looked for only when there is a next episode, so `next` holds a value here.
  _nextSource = streams[*match].source;
  _nextSeason = std::to_string(next->season.value_or(0));
  // At least one second, so a setting of 0 still shows the countdown and starts the episode at the
  // first tick.
  _nextUp = NextUp{episodeLabel(*next), int(std::max(1u, _options.nextCountdownSeconds))};
  _changed.emit();
  _nextTimer.startPeriodic(1000, [this] { tickNext(); });
}

void VideoViewerState::tickNext() {
  if (!_nextUp) return;
  // A countdown of 3 shows 2 and 1 after the first two ticks, and the third starts the episode.
  if (--_nextUp->secondsLeft <= 0) return playNextNow();
  _changed.emit();
}

// Clearing _nextUp makes a second call do nothing, so the countdown and a direct request cannot
// both start the episode.
void VideoViewerState::playNextNow() {
  if (!_nextUp || !_nextSource) return;
  _nextTimer.cancel();
  _nextUp.reset();
  spawn(playNext());
}

Task<void> VideoViewerState::playNext() {
  // Taken out of the member, so the same source cannot be started twice.
  std::shared_ptr<DocSource> next = std::exchange(_nextSource, nullptr);
  if (!next || _closed) co_return;
  _source = std::move(next);
  // The seasons dialog opens at this season from now on.
  _inputs.season = _nextSeason;
  _changed.emit();
  co_await loadFile();
}

// Drops the waiting source in any case, but signals a change only if a countdown was showing.
void VideoViewerState::cancelNext() {
  _nextTimer.cancel();
  _nextSource.reset();
  if (!_nextUp) return;
  _nextUp.reset();
  _changed.emit();
}

// The order matters. The last save needs the player's position, so it comes before dispose(). The
// signals are disconnected before that too, so no handler runs while the player shuts down.
// Killing _alive makes waiting coroutines stop at their next check.
void VideoViewerState::close() {
  if (_closed) return;
  // One last save, so stopping never loses what was watched since the last tick.
  if (_started) saveWatchHistory();
  _closed = true;
  _saveTimer.cancel();
  _nextTimer.cancel();
  for (auto& c : _subscriptions) c.disconnect();
  _subscriptions.clear();
  _alive.kill();
  _scope.cancel();
  _mpris.reset();
  _player->dispose();
}

}  // namespace korvel
