/*
 * Holds the playback preferences in memory and writes them to the user's record in the background.
 * Setters change _config or _chosenPlayer and go through changed(), which notifies the screen and
 * restarts a debounce; when that fires, the current values are handed to the Saver. The Saver runs
 * one save loop at a time and reports each outcome through a callback into this object. close()
 * detaches that callback before it hands over a pending change, so results arriving later cannot
 * reach a destroyed screen.
 */
#include "app/features/settings/playback_settings_state.h"

#include <glib.h>

#include <cmath>

#include "platform/backend/pocketbase_client.h"
#include "platform/core/async.h"
#include "platform/core/log.h"

namespace korvel {

using nlohmann::json;

// Outlives the screen, so a save started on close still runs, and runs after any save still out.
struct PlaybackSettingsState::Saver : std::enable_shared_from_this<Saver> {
  PocketBaseClient& pb;
  std::string osName;
  bool running = false;
  struct Values {
    PlaybackConfig config;
    std::optional<std::string> chosen;
  };
  std::optional<Values> next;  // the latest values waiting for the running save to end
  std::function<void(const std::string&, bool)> report;  // cleared when the screen goes

  Saver(PocketBaseClient& pb, std::string os) : pb(pb), osName(std::move(os)) {}

  // Values that arrive during a running save replace those already waiting: if B and then C come
  // while A is being written, C follows A and B is skipped. The coroutine receives a shared_ptr,
  // which keeps the Saver alive until its loop ends.
  void save(Values values) {
    next = std::move(values);
    if (!running) spawn(run(shared_from_this()));
  }

  static Task<void> run(std::shared_ptr<Saver> self) {
    self->running = true;
    while (self->next) {
      Values values = std::move(*self->next);
      // Moving out of an optional leaves it engaged, so without this reset the loop would never
      // end. It also comes before the await, so that values stored by save() in the meantime are
      // kept for the next round.
      self->next.reset();
      std::string message;
      bool failed = false;
      try {
        co_await self->saveOnce(values);
        message = "Settings saved";
      } catch (const std::exception& e) {
        failed = true;
        message = std::string("Failed to save settings: ") + e.what();
      }
      // Looked up after the await because close() may have cleared it meanwhile. With no screen
      // left, a failure goes to the log and a success passes silently.
      if (self->report) self->report(message, failed);
      else if (failed) log(message);
    }
    self->running = false;
  }

  Task<void> saveOnce(const Values& values) {
    const json& user = pb.authStore().record();
    if (!user.is_object() || !user.contains("id") || !user["id"].is_string())
      throw std::runtime_error("User not authenticated");
    // The id is copied out because the requests below suspend, and the stored record may be
    // replaced while they do.
    std::string id = user["id"].get<std::string>();
    // Merged into the record as the backend holds it now: another device may have changed it.
    json fresh = co_await pb.collection("users").getOne(id);
    json config = mergePlaybackConfig(userConfigOf(fresh), values.config, osName, values.chosen);
    co_await pb.collection("users").update(id, json{{"config", config}});
  }
};

PlaybackSettingsState::PlaybackSettingsState(PocketBaseClient& pb, Options options)
    : _pb(pb), _options(std::move(options)), _debounce(_options.debounceMs) {
  _config = playbackConfigOrDefaults(pb.authStore());
  if (_config.externalPlayerId) {
    auto it = _config.externalPlayerId->find(_options.osName);
    if (it != _config.externalPlayerId->end()) _chosenPlayer = it->second;
  }
  _players = _options.players ? *_options.players : externalPlayersFor(_options.osName);
  _saver = std::make_shared<Saver>(pb, _options.osName);
  _saver->report = [this](const std::string& text, bool failed) { _saved.emit(text, failed); };
  if (_options.languages) {
    // The lambda captures nothing on purpose: it is gone once the constructor returns, while the
    // coroutine may still be suspended. Parameters are copied into the coroutine's frame, and the
    // watch is checked before self is touched again.
    auto load = [](PlaybackSettingsState* self, Alive::Watch watch) -> Task<void> {
      LanguageList list = co_await self->_options.languages();
      if (!watch) co_return;
      self->_languages = std::move(list);
      self->_changed.emit();
    };
    spawn(load(this, _alive.watch()));
  }
}

PlaybackSettingsState::~PlaybackSettingsState() { close(); }

void PlaybackSettingsState::close() {
  if (_closed) return;
  _closed = true;
  _saver->report = nullptr;
  if (_debounce.pending()) {
    _debounce.cancel();
    _saver->save({_config, _chosenPlayer});
  }
}

bool PlaybackSettingsState::idle() const { return !_debounce.pending() && !_saver->running; }

std::string PlaybackSettingsState::speedText(double speed) {
  char buf[32];
  // Formats with a dot as the decimal separator in every locale, which printf would not do.
  g_ascii_formatd(buf, sizeof buf, "%.2f", speed);
  return std::string(buf) + "x";
}

std::string PlaybackSettingsState::currentSpeedText() const { return "Current: " + speedText(_config.playbackSpeed); }

void PlaybackSettingsState::changed() {
  _changed.emit();
  // After close() a setter still updates the values and notifies, but schedules no further save.
  if (_closed) return;
  // The values are read when the timer fires, not when it is set, so a burst of changes is saved
  // in its final form.
  _debounce.call([this] { _saver->save({_config, _chosenPlayer}); });
}

void PlaybackSettingsState::setAutoPlay(bool on) {
  _config.autoPlay = on;
  changed();
}
void PlaybackSettingsState::setPlaybackSpeed(double speed) {
  // Clamped first, then rounded to hundredths: 7 becomes 5.0, and 1.256 becomes 125.6, then 126,
  // then 1.26.
  _config.playbackSpeed = std::round(std::clamp(speed, 0.5, 5.0) * 100.0) / 100.0;
  changed();
}
void PlaybackSettingsState::setDefaultAudioTrack(const std::string& code) {
  _config.defaultAudioTrack = code;
  changed();
}
void PlaybackSettingsState::setDisableSubtitle(bool on) {
  _config.disableSubtitle = on;
  changed();
}
void PlaybackSettingsState::setDefaultSubtitleTrack(const std::string& code) {
  _config.defaultSubtitleTrack = code;
  changed();
}
void PlaybackSettingsState::setExternalPlayer(bool on) {
  _config.externalPlayer = on;
  changed();
}
void PlaybackSettingsState::setChosenPlayer(std::optional<std::string> id) {
  _chosenPlayer = std::move(id);
  changed();
}

}  // namespace korvel
