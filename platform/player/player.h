#pragma once
// One video player over libmpv: options set at start, properties observed and reported on the main
// loop, commands sent as argument arrays (never as a command line built from outside text).
// No GTK here; the picture is drawn by VideoArea, which registers itself as the renderer.
#include <sigc++/sigc++.h>

#include <atomic>
#include <coroutine>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/task.h"
#include "platform/player/libmpv_api.h"

namespace korvel::player {

// One entry of a track list. "auto" and "no" are the pseudo-tracks: let libmpv choose, and none.
struct Track {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::string> language;
  std::optional<std::string> codec;  // libmpv's codec name ("aac", "subrip")
  int channels = 0;                  // audio channels the file declares; 0 when unknown
  bool operator==(const Track&) const = default;
};

struct Tracks {
  std::vector<Track> audio;     // "auto", "no", then the file's audio tracks
  std::vector<Track> subtitle;  // "auto", "no", then the file's subtitle tracks
  bool operator==(const Tracks&) const = default;
};

struct PlayerState {
  bool paused = false;
  bool pausedForCache = false;
  bool eofReached = false;
  bool mute = false;
  double position = 0;       // seconds; the last known until the next file starts
  double duration = 0;       // seconds; 0 while unknown
  double speed = 1.0;
  double volume = 100;
  double bufferedUntil = 0;  // seconds of the file the demuxer holds
  std::string audioId = "no";     // the selected tracks' ids ("no" for none)
  std::string subtitleId = "no";
  std::optional<std::string> loadedPath;  // the file libmpv reports loaded; none while loading
  bool loading = false;
};

class Player : public std::enable_shared_from_this<Player> {
 public:
  struct Options {
    std::string vo = "libmpv";  // "null" for players that draw nothing
    std::string ao;             // empty: libmpv's own choice
    // More options, set before the handle starts (for example "network-timeout").
    std::vector<std::pair<std::string, std::string>> extra;
  };

  static std::shared_ptr<Player> create(Options options);
  static std::shared_ptr<Player> create() { return create(Options{}); }
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Loads libmpv on a worker and starts a handle. Fails with libmpv's text; a disposed player
  // ends without starting.
  Task<void> start();
  bool started() const { return _handle != nullptr; }
  bool disposed() const { return _disposed; }
  bool drawsVideo() const { return _options.vo == "libmpv"; }

  // Completes once the picture has somewhere to go (a renderer attached, or none needed, or the
  // renderer could not be made): a file opened before that would play without video.
  Task<void> outputReady();

  // Opens a local path or a URL at `startSeconds` and plays it. `headers` go with every HTTP
  // request for this file; a header whose name or value could split the request is dropped.
  // Returns the id libmpv gave the entry (0 when it could not be queued), which the load events
  // carry.
  int64_t open(const std::string& pathOrUrl, double startSeconds = 0,
            const std::map<std::string, std::string>& headers = {});
  void play();
  void pause();
  void togglePause();
  void seekTo(double seconds);
  void seekBy(double seconds);
  // To the start of the next (+1) or previous (-1) chapter; at the ends libmpv goes to the file's end or start.
  void skipChapter(int delta);
  void setSpeed(double rate);
  void setVolume(double volume);
  void setMute(bool mute);
  // Seconds the subtitles (or the sound) come later than the picture; negative: earlier.
  void setSubtitleDelay(double seconds);
  void setAudioDelay(double seconds);
  // Subtitle size as a factor of the styled size, and their height in percent of the picture
  // (100: the bottom edge).
  void setSubtitleScale(double factor);
  void setSubtitlePosition(int percent);
  // A numeric property read now; none when unavailable.
  std::optional<double> propertyNumber(const std::string& name) const;
  void selectAudio(const std::string& id);
  void selectSubtitle(const std::string& id);
  // Loads a local subtitle file as a track of the playing file and selects it; false when libmpv
  // could not read it.
  bool addSubtitle(const std::string& path, const std::string& title, const std::string& language);
  void setProperty(const std::string& name, const std::string& value);
  // A property read as text now ("sub-text": the subtitle line on screen); none when unavailable.
  std::optional<std::string> propertyText(const std::string& name) const;

  const PlayerState& state() const { return _state; }
  const Tracks& tracks() const { return _tracks; }
  // Playing: a file is loaded, not paused and not at its end.
  bool playing() const { return _playing; }
  bool completed() const { return _completed; }
  bool buffering() const { return _buffering; }

  // Each reports only changes.
  sigc::signal<void(bool)>& signalPlaying() { return _playingChanged; }
  sigc::signal<void(bool)>& signalCompleted() { return _completedChanged; }
  sigc::signal<void(bool)>& signalBuffering() { return _bufferingChanged; }
  // Every track-list report (libmpv sends one on each selection too).
  sigc::signal<void(const Tracks&)>& signalTracks() { return _tracksChanged; }
  sigc::signal<void(const std::string& path, int64_t entry)>& signalFileLoaded() { return _fileLoaded; }
  sigc::signal<void(int64_t entry, const std::string& error)>& signalLoadFailed() { return _loadFailed; }
  // Any observed value changed (position, duration, volume…): for controls that show them.
  sigc::signal<void()>& signalChanged() { return _changed; }

  // The video output side. VideoArea makes a render context on the handle and registers; the
  // player asks it to free the context (on the UI thread) before the handle goes.
  class Renderer {
   public:
    virtual ~Renderer() = default;
    virtual void releaseRenderer() = 0;
  };
  void attachRenderer(Renderer* renderer);
  void detachRenderer(Renderer* renderer);
  // The renderer could not be made (no GL): play on without a picture.
  void rendererFailed();
  sigc::signal<void()>& signalStarted() { return _started; }
  mpv_handle* handle() const { return _handle; }
  const LibmpvApi* api() const { return _api; }

  // Frees the renderer here, then destroys the handle on a worker (libmpv's teardown blocks
  // until its threads end). Safe to call twice; the destructor calls it.
  void dispose();

  // Handles still being destroyed on workers, process-wide (tests and benchmarks wait for 0).
  static int teardownsInFlight();

 private:
  explicit Player(Options options);
  struct Wake;
  void drainEvents();
  void onProperty(uint64_t id, const mpv_event_property& property);
  void onTrackList(const mpv_node* list);
  void askForEnd();
  void updateDerived();
  bool command(std::vector<std::string> args);
  void setFlag(const char* name, bool value);
  void setDouble(const char* name, double value);
  void resumeOutputWaiters();

  Options _options;
  const LibmpvApi* _api = nullptr;
  mpv_handle* _handle = nullptr;
  std::shared_ptr<Wake> _wake;
  Renderer* _renderer = nullptr;
  bool _rendererFailed = false;
  bool _starting = false;
  bool _disposed = false;
  std::vector<std::coroutine_handle<>> _outputWaiters;
  std::vector<std::coroutine_handle<>> _startWaiters;

  PlayerState _state;
  Tracks _tracks;
  bool _playing = false;
  bool _completed = false;
  bool _buffering = false;

  sigc::signal<void(bool)> _playingChanged, _completedChanged, _bufferingChanged;
  sigc::signal<void(const Tracks&)> _tracksChanged;
  sigc::signal<void(const std::string&, int64_t)> _fileLoaded;
  sigc::signal<void(int64_t, const std::string&)> _loadFailed;
  int64_t _currentEntry = 0;
  // The entry open() asked to play, until it starts or someone pauses: libmpv's own pause at the
  // end of the previous file (keep-open) may land after open() unpaused.
  int64_t _playOnStart = 0;
  bool _endQueryInFlight = false;
  bool _endQueryAgain = false;
  sigc::signal<void()> _changed, _started;
};

// Whether a header may go on the wire as given: a token name, a value without line breaks.
bool isSafeHeader(const std::string& name, const std::string& value);

}  // namespace korvel::player
