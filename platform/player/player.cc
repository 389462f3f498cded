/*
 * Runs one libmpv handle for a player: it starts it, sends it commands, and turns its events into
 * a state struct and signals. start() builds the handle on a worker, then registers the observed
 * properties and the wakeup callback. From then on a wakeup posts drainEvents() to the main loop,
 * which feeds onProperty() and onTrackList(), and updateDerived() works out playing, completed and
 * buffering from the result. Setters only write to libmpv, so most of the state changes when the
 * report comes back; open() is the exception and marks the load itself. A null handle, before the
 * start or after dispose(), turns commands and setters into no-ops.
 */
#include "platform/player/player.h"

#include <glib.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/core/async.h"
#include "platform/core/log.h"

namespace korvel::player {

namespace {

// Passed to observe_property as the reply id and handed back in each change event, so onProperty()
// can switch on a number instead of comparing names.
enum PropertyId : uint64_t {
  kPause = 1,
  kPausedForCache,
  kEofReached,
  kDuration,
  kTimePos,
  kTrackList,
  kSpeed,
  kAid,
  kSid,
  kVolume,
  kMute,
  kCacheTime,
};

// The reply to an asked-for "eof-reached".
constexpr uint64_t kEndQuery = 100;

// Atomic because it goes up on the thread that gives a handle away and down on the detached thread
// that destroyed it.
std::atomic<int> gTeardowns{0};

// g_ascii_formatd writes a dot whatever the locale, which is the form libmpv parses: 83.5 becomes
// "83.500", where printf could give "83,500".
std::string formatSeconds(double seconds) {
  char buf[64];
  g_ascii_formatd(buf, sizeof buf, "%.3f", seconds);
  return buf;
}

// The pointer belongs to the node, so it is good only until the node's contents are freed; callers
// copy it into a std::string.
const char* nodeString(const mpv_node& n) { return n.format == MPV_FORMAT_STRING ? n.u.string : nullptr; }

// Null both for a missing key and for a node that is no map, so callers need one check. The result
// points into the map and goes with it.
const mpv_node* mapGet(const mpv_node& map, const char* key) {
  if (map.format != MPV_FORMAT_NODE_MAP) return nullptr;
  for (int i = 0; i < map.u.list->num; ++i)
    if (std::strcmp(map.u.list->keys[i], key) == 0) return &map.u.list->values[i];
  return nullptr;
}

}  // namespace

// Target of libmpv's wakeup callback, which comes on libmpv's threads: it posts one drain to the
// main loop at a time.
struct Player::Wake : std::enable_shared_from_this<Player::Wake> {
  // Weak, so a drain still waiting in the main loop does not keep a dropped player alive; it finds
  // nothing to lock and does nothing.
  std::weak_ptr<Player> player;
  std::atomic<bool> posted{false};
  static void callback(void* data) {
    auto* self = static_cast<Wake*>(data);
    // If a drain is already queued it will read this event too, so a burst of wakeups costs one
    // post.
    if (self->posted.exchange(true)) return;
    // The queued function owns the Wake, which may therefore outlive the player's own reference to
    // it.
    auto keep = self->shared_from_this();
    postToMainLoop([keep] {
      // Cleared before draining, not after: an event that arrives once the loop has seen an empty
      // queue must be able to post another drain, or it would lie unread until the next wakeup.
      keep->posted.store(false);
      if (auto p = keep->player.lock()) p->drainEvents();
    });
  }
};

// The name is held to the characters of an HTTP token, so "X Y" and "X:" fail. The value may be
// empty.
bool isSafeHeader(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!(g_ascii_isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c))) return false;
  // A line break would end the header and begin another: "a\r\nX: b" is refused.
  for (unsigned char c : value)
    if (c == '\r' || c == '\n' || c == 0) return false;
  return true;
}

// The constructor is private, so std::make_shared cannot reach it. The player has to live in a
// shared_ptr because start() and outputReady() call shared_from_this().
std::shared_ptr<Player> Player::create(Options options) {
  return std::shared_ptr<Player>(new Player(std::move(options)));
}

Player::Player(Options options) : _options(std::move(options)) {}

Player::~Player() { dispose(); }

int Player::teardownsInFlight() { return gTeardowns.load(); }

// Returns at once when already started or disposed. A return does not prove a running handle:
// dispose() during the start ends it quietly, and a second caller does not receive the first one's
// exception, so callers check started().
Task<void> Player::start() {
  if (_handle || _disposed) co_return;
  if (_starting) {
    // A second caller waits for the start already under way.
    struct Wait {
      Player* player;
      bool await_ready() const noexcept { return !player->_starting; }
      void await_suspend(std::coroutine_handle<> h) { player->_startWaiters.push_back(h); }
      void await_resume() const noexcept {}
    };
    // The waiting frame owns the player, since Wait itself holds only a raw pointer.
    auto keep = shared_from_this();
    Wait wait{this};
    co_await wait;
    co_return;
  }
  // Held until the start ends, so the waiters below always find this player.
  auto self = shared_from_this();
  _starting = true;
  // A destructor does this so that every way out, an exception from the load or the worker
  // included, clears _starting and lets the waiters go. It is declared after self and so is
  // destroyed first, while the player is still held.
  struct ResumeWaiters {
    Player* player;
    ~ResumeWaiters() {
      player->_starting = false;
      auto waiters = std::move(player->_startWaiters);
      player->_startWaiters.clear();
      // Posted rather than resumed here, so no other coroutine runs inside this destructor.
      for (auto h : waiters) postToMainLoop([h] { h.resume(); });
    }
  };
  ResumeWaiters resumeWaiters{this};
  std::weak_ptr<Player> weak = self;
  const LibmpvApi* api = co_await loadLibmpv();
  // The frame keeps the player from being destroyed, but dispose() may still have been called
  // during the wait.
  if (_disposed) co_return;
  // libmpv refuses to start under any other numeric locale; GTK set the user's at start-up.
  std::setlocale(LC_NUMERIC, "C");
  // Copied so the worker never reads the player's own members.
  Options options = _options;
  // Runs on a worker and touches only its captures. An exception thrown here comes out of the
  // co_await below.
  auto make = [api, options]() -> mpv_handle* {
    mpv_handle* h = api->create();
    if (!h) throw std::runtime_error("libmpv: mpv_create failed");
    auto set = [&](const char* name, const std::string& value) { api->set_option_string(h, name, value.c_str()); };
    set("config", "no");
    set("terminal", "no");
    set("ytdl", "no");
    set("load-scripts", "no");
    set("keep-open", "yes");
    // Whoever plays decides about pausing at the end. libmpv's own pause there lands late (after
    // the audio drains, or only once a pause held over the end is lifted, so right after open()
    // asked the next file to play), and when the picture lagged it pauses on a last frame it
    // sought back to, where "eof-reached" never turns true.
    set("keep-open-pause", "no");
    set("idle", "yes");
    set("input-default-bindings", "no");
    set("input-vo-keyboard", "no");
    set("osc", "no");
    set("vo", options.vo);
    if (options.vo == "libmpv") {
      set("hwdec", "no");
      set("gpu-hwdec-interop", "no");  // no probing of GPU decoders the picture never uses
    }
    if (!options.ao.empty()) set("ao", options.ao);
    // Set last, so an extra option with the same name as one above replaces its value; all of them
    // go in before initialize.
    for (const auto& [name, value] : options.extra) set(name.c_str(), value);
    int rc = api->initialize(h);
    if (rc < 0) {
      std::string text = api->error_string(rc);
      // The half-made handle is destroyed before the throw, since nobody else has a pointer to it.
      api->terminate_destroy(h);
      throw std::runtime_error("libmpv: " + text);
    }
    return h;
  };
  mpv_handle* handle = co_await runOnWorker(make);
  // dispose() ran while the worker was busy and saw a null _handle, so the new handle has to be
  // destroyed here.
  if (_disposed) {
    // Counted before the thread exists, so teardownsInFlight() cannot read 0 while this one is
    // still to come.
    ++gTeardowns;
    std::thread([api, handle] {
      api->terminate_destroy(handle);
      --gTeardowns;
    }).detach();
    co_return;
  }
  _api = api;
  _handle = handle;
  _wake = std::make_shared<Wake>();
  _wake->player = weak;
  // The format must match the reader onProperty() uses for that id: a value in another format is
  // taken as unavailable and replaced by the fallback.
  struct Observed {
    uint64_t id;
    const char* name;
    mpv_format format;
  };
  static const Observed observed[] = {
      {kPause, "pause", MPV_FORMAT_FLAG},
      {kPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG},
      {kEofReached, "eof-reached", MPV_FORMAT_FLAG},
      {kDuration, "duration", MPV_FORMAT_DOUBLE},
      {kTimePos, "time-pos", MPV_FORMAT_DOUBLE},
      {kTrackList, "track-list", MPV_FORMAT_NODE},
      {kSpeed, "speed", MPV_FORMAT_DOUBLE},
      {kAid, "aid", MPV_FORMAT_STRING},
      {kSid, "sid", MPV_FORMAT_STRING},
      {kVolume, "volume", MPV_FORMAT_DOUBLE},
      {kMute, "mute", MPV_FORMAT_FLAG},
      {kCacheTime, "demuxer-cache-time", MPV_FORMAT_DOUBLE},
  };
  for (const auto& o : observed) _api->observe_property(_handle, o.id, o.name, o.format);
  // libmpv keeps this raw pointer, so the Wake must live until the callback is unset, as dispose()
  // does.
  _api->set_wakeup_callback(_handle, &Wake::callback, _wake.get());
  _started.emit();
  if (!drawsVideo()) resumeOutputWaiters();
}

// Also completes for a disposed player or a failed renderer, so a return does not mean there is a
// picture.
Task<void> Player::outputReady() {
  struct Wait {
    Player* player;
    bool await_ready() const noexcept {
      return player->_disposed || !player->drawsVideo() || player->_renderer || player->_rendererFailed;
    }
    void await_suspend(std::coroutine_handle<> h) { player->_outputWaiters.push_back(h); }
    void await_resume() const noexcept {}
  };
  // Awaiters hold only this frame; a disposed player resumes them before it goes.
  auto keep = shared_from_this();
  Wait wait{this};
  co_await wait;
}

void Player::resumeOutputWaiters() {
  // Taking the list out means each handle is posted once, even when attachRenderer() is followed
  // by dispose(). Resuming a coroutine twice would be undefined behaviour.
  auto waiters = std::move(_outputWaiters);
  _outputWaiters.clear();
  for (auto h : waiters) postToMainLoop([h] { h.resume(); });
}

void Player::attachRenderer(Renderer* renderer) {
  _renderer = renderer;
  resumeOutputWaiters();
}

void Player::detachRenderer(Renderer* renderer) {
  // A renderer that leaves after another has registered must not remove the newer one.
  if (_renderer == renderer) _renderer = nullptr;
}

void Player::rendererFailed() {
  // Stays set, so later calls of outputReady() complete at once too.
  _rendererFailed = true;
  resumeOutputWaiters();
}

// The order matters: the render context goes first, because libmpv wants it freed before its
// handle; then the callback is unset; then the handle is given away; and only then is the Wake
// dropped.
void Player::dispose() {
  if (_disposed) return;
  _disposed = true;
  if (_renderer) {
    // Cleared before the call, so a detachRenderer() made from inside it finds nothing left to do.
    Renderer* r = std::exchange(_renderer, nullptr);
    r->releaseRenderer();
  }
  if (_handle) {
    _api->set_wakeup_callback(_handle, nullptr, nullptr);
    const LibmpvApi* api = _api;
    // Once this is null the commands do nothing and a drainEvents() loop further up the stack
    // stops at its condition.
    mpv_handle* handle = std::exchange(_handle, nullptr);
    ++gTeardowns;
    // The thread captures the function table and the handle but not the player, which may be gone
    // before the teardown ends.
    std::thread([api, handle] {
      api->terminate_destroy(handle);
      --gTeardowns;
    }).detach();
  }
  _wake.reset();
  resumeOutputWaiters();
}

// Each argument travels as its own string node, so spaces and quotes in a path need no escaping.
// The nodes point into args, which lives through this synchronous call. args must not be empty, as
// the log line reads args[0].
bool Player::command(std::vector<std::string> args) {
  if (!_handle) return false;
  std::vector<mpv_node> items(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    items[i].format = MPV_FORMAT_STRING;
    items[i].u.string = args[i].data();
  }
  mpv_node_list list{int(items.size()), items.data(), nullptr};
  mpv_node node;
  node.format = MPV_FORMAT_NODE_ARRAY;
  node.u.list = &list;
  int rc = _api->command_node(_handle, &node, nullptr);
  if (rc < 0) log(std::string("player: ") + args[0] + " failed: " + _api->error_string(rc));
  return rc >= 0;
}

void Player::setFlag(const char* name, bool value) {
  if (!_handle) return;
  // libmpv's flag format reads an int, so the address of a bool would not do.
  int flag = value;
  _api->set_property(_handle, name, MPV_FORMAT_FLAG, &flag);
}

void Player::setDouble(const char* name, double value) {
  if (!_handle) return;
  _api->set_property(_handle, name, MPV_FORMAT_DOUBLE, &value);
}

// Sets the headers, queues the file in place of the current one and marks the state as loading;
// success here means only queued. Whether the file opens is told later by signalFileLoaded() or
// signalLoadFailed().
int64_t Player::open(const std::string& pathOrUrl, double startSeconds,
                     const std::map<std::string, std::string>& headers) {
  if (!_handle) return 0;
  // Headers as a list node: each entry is one header, whatever commas its value holds.
  std::vector<std::string> lines;
  // An unfit header is left out and the rest still go. Only its name is logged, since the value
  // may be a credential.
  for (const auto& [name, value] : headers) {
    if (isSafeHeader(name, value)) lines.push_back(name + ": " + value);
    else log("player: request header dropped: " + name);
  }
  std::vector<mpv_node> items(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    items[i].format = MPV_FORMAT_STRING;
    items[i].u.string = lines[i].data();
  }
  mpv_node_list list{int(items.size()), items.data(), nullptr};
  mpv_node headerNode;
  headerNode.format = MPV_FORMAT_NODE_ARRAY;
  headerNode.u.list = &list;
  // Set even when the list is empty: the property outlasts a file, so the previous file's headers
  // would otherwise go with this one.
  _api->set_property(_handle, "http-header-fields", MPV_FORMAT_NODE, &headerNode);

  // The start position goes with this file only, as a per-file option.
  std::string start = formatSeconds(std::max(0.0, startSeconds));
  char startKey[] = "start";
  mpv_node startValue;
  startValue.format = MPV_FORMAT_STRING;
  startValue.u.string = start.data();
  char* keys[] = {startKey};
  // A one-entry map: 83.5 gives start=83.500, and a negative start is raised to 0.000.
  mpv_node_list optionsList{1, &startValue, keys};
  std::string url = pathOrUrl;
  char loadfile[] = "loadfile", replace[] = "replace";
  mpv_node args[4];
  args[0].format = MPV_FORMAT_STRING;
  args[0].u.string = loadfile;
  args[1].format = MPV_FORMAT_STRING;
  args[1].u.string = url.data();
  args[2].format = MPV_FORMAT_STRING;
  args[2].u.string = replace;
  args[3].format = MPV_FORMAT_NODE_MAP;
  args[3].u.list = &optionsList;
  mpv_node_list argList{4, args, nullptr};
  mpv_node cmd;
  cmd.format = MPV_FORMAT_NODE_ARRAY;
  cmd.u.list = &argList;
  _state.loadedPath.reset();
  _state.loading = true;
  setFlag("pause", false);
  // Forgets the entry of an earlier open(), so that its late start cannot lift a pause.
  _playOnStart = 0;
  mpv_node result;
  int rc = _api->command_node(_handle, &cmd, &result);
  int64_t entry = 0;
  if (rc < 0) {
    // The loading mark is taken back and the derived values are updated before the failure is
    // reported, so a listener sees a settled state. Entry 0 stands for a file that never got an
    // id.
    _state.loading = false;
    log(std::string("player: loadfile failed: ") + _api->error_string(rc));
    updateDerived();
    _loadFailed.emit(0, _api->error_string(rc));
    return 0;
  }
  if (const mpv_node* id = mapGet(result, "playlist_entry_id"); id && id->format == MPV_FORMAT_INT64) entry = id->u.int64;
  _api->free_node_contents(&result);
  // The start event is read by a later drain on the main loop, so the id is in place before it is
  // compared. An entry of 0 means no unpausing at the start.
  _playOnStart = entry;
  updateDerived();
  return entry;
}

void Player::play() { setFlag("pause", false); }
void Player::pause() {
  // Without this, a pause made between open() and the start of the file would be undone when the
  // file starts.
  _playOnStart = 0;
  setFlag("pause", true);
}
void Player::togglePause() {
  if (_state.paused) play();
  else pause();
}
void Player::seekTo(double seconds) { command({"seek", formatSeconds(std::max(0.0, seconds)), "absolute"}); }
void Player::seekBy(double seconds) { command({"seek", formatSeconds(seconds), "relative"}); }
void Player::skipChapter(int delta) { command({"add", "chapter", std::to_string(delta)}); }
void Player::setSpeed(double rate) {
  // Zero, negative and non-finite rates are ignored and the current speed stays.
  if (std::isfinite(rate) && rate > 0) setDouble("speed", rate);
}
void Player::setVolume(double volume) { setDouble("volume", std::clamp(volume, 0.0, 100.0)); }
void Player::setMute(bool mute) { setFlag("mute", mute); }
void Player::setSubtitleDelay(double seconds) {
  if (std::isfinite(seconds)) setDouble("sub-delay", seconds);
}
void Player::setAudioDelay(double seconds) {
  if (std::isfinite(seconds)) setDouble("audio-delay", seconds);
}
void Player::setSubtitleScale(double factor) {
  if (std::isfinite(factor)) setDouble("sub-scale", std::clamp(factor, 0.25, 4.0));
}
// Values above 100 are let through up to 150, which places the text lower than the bottom-edge
// position.
void Player::setSubtitlePosition(int percent) { setProperty("sub-pos", std::to_string(std::clamp(percent, 0, 150))); }
std::optional<double> Player::propertyNumber(const std::string& name) const {
  if (!_handle) return std::nullopt;
  double value = 0;
  if (_api->get_property(_handle, name.c_str(), MPV_FORMAT_DOUBLE, &value) < 0) return std::nullopt;
  return value;
}
// Ids go as text because "auto" and "no" are valid beside numbers such as "2".
void Player::selectAudio(const std::string& id) { setProperty("aid", id); }
void Player::selectSubtitle(const std::string& id) { setProperty("sid", id); }

std::optional<std::string> Player::propertyText(const std::string& name) const {
  if (!_handle) return std::nullopt;
  char* text = nullptr;
  if (_api->get_property(_handle, name.c_str(), MPV_FORMAT_STRING, &text) < 0 || !text) return std::nullopt;
  std::string out = text;
  // The string was allocated by libmpv, so it is copied and then released with libmpv's own free.
  _api->free(text);
  return out;
}

bool Player::addSubtitle(const std::string& path, const std::string& title, const std::string& language) {
  return command({"sub-add", path, "select", title, language});
}

void Player::setProperty(const std::string& name, const std::string& value) {
  if (!_handle) return;
  // A pause written by name, whichever value it has, counts as the latest wish, as in pause().
  if (name == "pause") _playOnStart = 0;
  // The string format takes the address of a char pointer, not the pointer itself.
  const char* text = value.c_str();
  int rc = _api->set_property(_handle, name.c_str(), MPV_FORMAT_STRING, &text);
  if (rc < 0) log("player: setting " + name + " failed: " + _api->error_string(rc));
}

void Player::drainEvents() {
  // Checked on every round because a signal handler called below may dispose the player.
  while (_handle) {
    // A timeout of 0 returns at once with MPV_EVENT_NONE when the queue is empty, so the main loop
    // is not blocked.
    mpv_event* event = _api->wait_event(_handle, 0);
    if (!event || event->event_id == MPV_EVENT_NONE) break;
    switch (event->event_id) {
      case MPV_EVENT_PROPERTY_CHANGE:
        onProperty(event->reply_userdata, *static_cast<mpv_event_property*>(event->data));
        break;
      case MPV_EVENT_START_FILE:
        _currentEntry = static_cast<mpv_event_start_file*>(event->data)->playlist_entry_id;
        // With open() having returned 7, the start of entry 7 lifts a pause that landed in between
        // and forgets the id, so a later pause holds.
        if (_playOnStart && _currentEntry == _playOnStart) {
          _playOnStart = 0;
          setFlag("pause", false);
        }
        _state.loadedPath.reset();
        _state.position = 0;
        _state.duration = 0;
        // Property changes come only once the queue is empty, so the last file's end would still
        // read as this one's when it reports loaded.
        _state.eofReached = false;
        _state.loading = true;
        updateDerived();
        break;
      case MPV_EVENT_FILE_LOADED: {
        char* path = nullptr;
        _api->get_property(_handle, "path", MPV_FORMAT_STRING, &path);
        _state.loading = false;
        // An unreadable path becomes an empty string, not an empty optional: the file still counts
        // as loaded.
        _state.loadedPath = path ? std::string(path) : std::string();
        if (path) _api->free(path);
        // The list reported now is the new file's, complete, before anyone hears it loaded.
        mpv_node list;
        if (_api->get_property(_handle, "track-list", MPV_FORMAT_NODE, &list) >= 0) {
          onTrackList(&list);
          _api->free_node_contents(&list);
        }
        updateDerived();
        _fileLoaded.emit(*_state.loadedPath, _currentEntry);
        break;
      }
      case MPV_EVENT_GET_PROPERTY_REPLY:
        if (event->reply_userdata == kEndQuery) {
          _endQueryInFlight = false;
          auto* p = static_cast<mpv_event_property*>(event->data);
          // The error is tested first, so the data is read only from a good reply. A failed query
          // counts as not at the end.
          _state.eofReached = event->error >= 0 && p->format == MPV_FORMAT_FLAG && *static_cast<int*>(p->data) != 0;
          updateDerived();
          // However many requests came while the query was out, one more answers them all, and it
          // reads a value newer than the last of them.
          if (std::exchange(_endQueryAgain, false)) askForEnd();
        }
        break;
      case MPV_EVENT_END_FILE: {
        auto* end = static_cast<mpv_event_end_file*>(event->data);
        // Other reasons, such as being replaced by the next file, leave the state as it is until
        // that file starts.
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
          _state.loadedPath.reset();
          _state.loading = false;
          updateDerived();
          _loadFailed.emit(end->playlist_entry_id, _api->error_string(end->error));
        }
        break;
      }
      case MPV_EVENT_SHUTDOWN:
        return;
      default:
        break;
    }
  }
}

void Player::onProperty(uint64_t id, const mpv_event_property& p) {
  // An unavailable property arrives without a value and with another format, so each of these
  // readers returns the fallback instead of touching the data.
  auto flag = [&](bool fallback) { return p.format == MPV_FORMAT_FLAG ? *static_cast<int*>(p.data) != 0 : fallback; };
  auto number = [&](double fallback) { return p.format == MPV_FORMAT_DOUBLE ? *static_cast<double*>(p.data) : fallback; };
  auto text = [&](const char* fallback) {
    return p.format == MPV_FORMAT_STRING ? std::string(*static_cast<char**>(p.data)) : std::string(fallback);
  };
  switch (id) {
    case kPause: _state.paused = flag(false); break;
    case kPausedForCache: _state.pausedForCache = flag(false); break;
    case kEofReached: _state.eofReached = flag(false); break;
    // A file that ends or fails keeps its last place and length until the next file starts, so
    // whoever saves progress then still reads them.
    case kDuration: _state.duration = number(_state.duration); break;
    case kTimePos: _state.position = number(_state.position); break;
    case kSpeed: _state.speed = number(1.0); break;
    // "auto" names no track: the track list's "selected" flag has said which one plays.
    case kAid:
      if (text("no") != "auto") _state.audioId = text("no");
      break;
    case kSid:
      if (text("no") != "auto") _state.subtitleId = text("no");
      break;
    case kVolume: _state.volume = number(100); break;
    case kMute: _state.mute = flag(false); break;
    case kCacheTime: _state.bufferedUntil = number(0); break;
    case kTrackList:
      onTrackList(p.format == MPV_FORMAT_NODE ? static_cast<mpv_node*>(p.data) : nullptr);
      break;
    default: break;
  }
  // libmpv may leave a change of "eof-reached" unreported (an end reached right after a seek, on
  // a busy machine), so it is also asked for whenever the place or the pause moves.
  if (id == kPause || id == kTimePos) askForEnd();
  updateDerived();
}

// Keeps at most one query out, since the position moves many times a second; further requests are
// merged into a single repeat.
void Player::askForEnd() {
  if (!_handle) return;
  if (_endQueryInFlight) {
    _endQueryAgain = true;
    return;
  }
  // A refused request brings no reply, so the mark must stay false or no later query would ever be
  // sent.
  _endQueryInFlight = _api->get_property_async(_handle, kEndQuery, "eof-reached", MPV_FORMAT_FLAG) >= 0;
}

// Rebuilds both lists from nothing on each report. A null or odd list leaves just the two
// pseudo-tracks, with "no" selected.
void Player::onTrackList(const mpv_node* list) {
  Tracks tracks;
  tracks.audio = {Track{"auto", std::nullopt, std::nullopt}, Track{"no", std::nullopt, std::nullopt}};
  tracks.subtitle = tracks.audio;
  std::string selectedAudio = "no", selectedSubtitle = "no";
  if (list && list->format == MPV_FORMAT_NODE_ARRAY) {
    for (int i = 0; i < list->u.list->num; ++i) {
      const mpv_node& entry = list->u.list->values[i];
      const mpv_node* type = mapGet(entry, "type");
      const mpv_node* idNode = mapGet(entry, "id");
      // An entry without a text type and a whole-number id cannot be selected later, so it is
      // skipped.
      if (!type || !idNode || idNode->format != MPV_FORMAT_INT64 || !nodeString(*type)) continue;
      Track track;
      track.id = std::to_string(idNode->u.int64);
      if (auto* t = mapGet(entry, "title"); t && nodeString(*t)) track.title = nodeString(*t);
      if (auto* l = mapGet(entry, "lang"); l && nodeString(*l)) track.language = nodeString(*l);
      if (auto* c = mapGet(entry, "codec"); c && nodeString(*c)) track.codec = nodeString(*c);
      if (auto* n = mapGet(entry, "demux-channel-count"); n && n->format == MPV_FORMAT_INT64) track.channels = int(n->u.int64);
      // With audio tracks 1 and 2 and the second one flagged, the list reads "auto", "no", "1",
      // "2" and audioId becomes "2", even if the choice was left to "auto".
      const mpv_node* selected = mapGet(entry, "selected");
      bool isSelected = selected && selected->format == MPV_FORMAT_FLAG && selected->u.flag;
      std::string kind = nodeString(*type);
      if (kind == "audio") {
        tracks.audio.push_back(track);
        if (isSelected) selectedAudio = track.id;
      } else if (kind == "sub") {
        tracks.subtitle.push_back(track);
        if (isSelected) selectedSubtitle = track.id;
      }
    }
  }
  // Lists and selected ids are stored before the signal, so a handler that reads state() finds
  // them in step with the tracks it was given.
  _tracks = std::move(tracks);
  _state.audioId = selectedAudio;
  _state.subtitleId = selectedSubtitle;
  _tracksChanged.emit(_tracks);
}

// All three values are computed before any signal goes out. A loaded, unpaused file waiting for
// its cache is playing and buffering at once; at its end it is completed and neither of the
// others.
void Player::updateDerived() {
  bool loaded = _state.loadedPath.has_value();
  bool playing = loaded && !_state.paused && !_state.eofReached;
  bool completed = loaded && _state.eofReached;
  bool buffering = (_state.loading || (loaded && _state.pausedForCache)) && !_state.eofReached;
  _changed.emit();
  if (playing != _playing) {
    // Stored before the signal, so a handler reads the new value and a nested update does not
    // report the same change again.
    _playing = playing;
    _playingChanged.emit(playing);
  }
  if (completed != _completed) {
    _completed = completed;
    _completedChanged.emit(completed);
  }
  if (buffering != _buffering) {
    _buffering = buffering;
    _bufferingChanged.emit(buffering);
  }
}

}  // namespace korvel::player
