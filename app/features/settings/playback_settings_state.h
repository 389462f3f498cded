#pragma once
// The "Playback Settings" screen without GTK: the preferences read once when it opens, every change
// shown at once and saved 500 ms after the last of a burst, saves one at a time, each merged into
// the user's "config" as the backend holds it then.
#include <sigc++/sigc++.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/utils/external_players.h"
#include "app/utils/languages.h"
#include "app/utils/playback_config.h"
#include "platform/core/alive.h"
#include "platform/core/timer.h"

namespace korvel {

class PocketBaseClient;

class PlaybackSettingsState {
 public:
  struct Options {
    unsigned debounceMs = 500;
    std::string osName = operatingSystemName();
    std::function<Task<LanguageList>()> languages = [] { return loadLanguages(); };
    // The external players offered; by default those of `osName`.
    std::optional<std::vector<ExternalMediaPlayer>> players;
  };

  PlaybackSettingsState(PocketBaseClient& pb, Options options);
  explicit PlaybackSettingsState(PocketBaseClient& pb) : PlaybackSettingsState(pb, Options{}) {}
  // Closing saves a change still waiting for its debounce instead of dropping it.
  ~PlaybackSettingsState();

  const PlaybackConfig& config() const { return _config; }
  const std::optional<std::string>& chosenPlayer() const { return _chosenPlayer; }
  const LanguageList& languages() const { return _languages; }
  const std::vector<ExternalMediaPlayer>& players() const { return _players; }
  bool showsDefaultSubtitle() const { return !_config.disableSubtitle; }
  bool showsDefaultPlayer() const { return _config.externalPlayer && !_players.empty(); }
  // "Current: 2.50x"
  std::string currentSpeedText() const;
  static std::string speedText(double speed);  // "2.50x"

  void setAutoPlay(bool on);
  void setPlaybackSpeed(double speed);  // rounded to two decimals
  void setDefaultAudioTrack(const std::string& code);
  void setDisableSubtitle(bool on);
  void setDefaultSubtitleTrack(const std::string& code);
  void setExternalPlayer(bool on);
  void setChosenPlayer(std::optional<std::string> id);

  // Leaves the screen: a pending change is saved now.
  void close();
  bool savePending() const { return _debounce.pending(); }
  // No save waiting or running (for tests).
  bool idle() const;

  sigc::signal<void()>& signalChanged() { return _changed; }
  // "Settings saved", or "Failed to save settings: " and the reason; only while the screen is open.
  sigc::signal<void(const std::string& text, bool failed)>& signalSaved() { return _saved; }

 private:
  void changed();
  struct Saver;

  PocketBaseClient& _pb;
  Options _options;
  PlaybackConfig _config;
  std::optional<std::string> _chosenPlayer;
  LanguageList _languages;
  std::vector<ExternalMediaPlayer> _players;
  Debouncer _debounce;
  std::shared_ptr<Saver> _saver;
  bool _closed = false;
  sigc::signal<void()> _changed;
  sigc::signal<void(const std::string&, bool)> _saved;
  Alive _alive;
};

}  // namespace korvel
