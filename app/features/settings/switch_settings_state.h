#pragma once
// A settings screen of on/off preferences kept in the user's backend record, under one key of
// "config" ("notifications", "email"): read from the session when the screen opens, each flip
// shown at once and saved 500 ms after the last of a burst, merged into "config" as the backend
// holds it then (every other key, "playback" among them, kept as it is). No GTK.
#include <sigc++/sigc++.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/alive.h"
#include "platform/core/timer.h"
#include "platform/json/json_fields.h"

namespace korvel {

class PocketBaseClient;

struct SwitchSetting {
  std::string key;    // under config.<section>
  std::string title;  // the switch's name on screen
  std::string subtitle;
  bool fallback = true;  // before the user chose
};

class SwitchSettingsState {
 public:
  SwitchSettingsState(PocketBaseClient& pb, std::string section, std::vector<SwitchSetting> settings,
                      unsigned debounceMs = 500);
  // Closing saves a flip still waiting for its debounce.
  ~SwitchSettingsState();

  const std::string& section() const { return _section; }
  const std::vector<SwitchSetting>& settings() const { return _settings; }
  bool value(const std::string& key) const;
  void set(const std::string& key, bool on);

  void close();
  // No save waiting or running (for tests).
  bool idle() const;

  // The values as stored in a user record: config.<section>.<key> when it is a boolean, else the
  // setting's fallback.
  static bool storedValue(const Json& userRecord, const std::string& section, const SwitchSetting& setting);

  sigc::signal<void()>& signalChanged() { return _changed; }
  // "Failed to save settings: " and the reason (only while the screen is open).
  sigc::signal<void(const std::string&)>& signalFailed() { return _failed; }

 private:
  struct Saver;

  std::string _section;
  std::vector<SwitchSetting> _settings;
  std::map<std::string, bool> _values;
  Debouncer _debounce;
  std::shared_ptr<Saver> _saver;
  bool _closed = false;
  sigc::signal<void()> _changed;
  sigc::signal<void(const std::string&)> _failed;
  Alive _alive;
};

// The two screens' settings.
std::vector<SwitchSetting> notificationSettings();
std::vector<SwitchSetting> emailSettings();

// What the download notifications follow: config.notifications.push and .sound of the record.
struct NotificationPreferences {
  bool push = true;
  bool sound = true;
};
NotificationPreferences notificationPreferencesOf(const Json& userRecord);

}  // namespace korvel
