#include "app/features/settings/switch_settings_state.h"

#include "platform/backend/pocketbase_client.h"
#include "platform/core/async.h"
#include "platform/core/log.h"

namespace korvel {

using nlohmann::json;

std::vector<SwitchSetting> notificationSettings() {
  // No "Vibration": a desktop has nothing to vibrate.
  return {{"push", "Push Notifications", "Enable push notifications", true},
          {"sound", "Sound", "Play sound for notifications", true}};
}

std::vector<SwitchSetting> emailSettings() {
  return {{"marketing", "Marketing Emails", "Receive promotional offers and updates", true},
          {"newsletters", "Newsletters", "Receive weekly newsletters", true},
          {"accountAlerts", "Account Alerts", "Receive important account notifications", true}};
}

bool SwitchSettingsState::storedValue(const Json& user, const std::string& section, const SwitchSetting& setting) {
  if (!user.is_object()) return setting.fallback;
  auto config = user.find("config");
  if (config == user.end() || !config->is_object()) return setting.fallback;
  auto part = config->find(section);
  if (part == config->end() || !part->is_object()) return setting.fallback;
  auto value = part->find(setting.key);
  return value != part->end() && value->is_boolean() ? value->get<bool>() : setting.fallback;
}

NotificationPreferences notificationPreferencesOf(const Json& user) {
  NotificationPreferences p;
  for (const auto& s : notificationSettings()) {
    bool on = SwitchSettingsState::storedValue(user, "notifications", s);
    if (s.key == "push") p.push = on;
    if (s.key == "sound") p.sound = on;
  }
  return p;
}

// Outlives the screen, so a save started on close still runs, and runs after any save still out.
struct SwitchSettingsState::Saver : std::enable_shared_from_this<Saver> {
  PocketBaseClient& pb;
  std::string section;
  bool running = false;
  std::optional<std::map<std::string, bool>> next;
  std::function<void(const std::string&)> report;  // cleared when the screen goes

  Saver(PocketBaseClient& pb, std::string section) : pb(pb), section(std::move(section)) {}

  void save(std::map<std::string, bool> values) {
    next = std::move(values);
    if (!running) spawn(run(shared_from_this()));
  }

  static Task<void> run(std::shared_ptr<Saver> self) {
    self->running = true;
    while (self->next) {
      auto values = std::move(*self->next);
      self->next.reset();
      try {
        co_await self->saveOnce(values);
      } catch (const std::exception& e) {
        std::string message = std::string("Failed to save settings: ") + e.what();
        if (self->report) self->report(message);
        else log(message);
      }
    }
    self->running = false;
  }

  Task<void> saveOnce(const std::map<std::string, bool>& values) {
    const json& user = pb.authStore().record();
    if (!user.is_object() || !user.contains("id") || !user["id"].is_string())
      throw std::runtime_error("User not authenticated");
    std::string id = user["id"].get<std::string>();
    // Merged into the record as the backend holds it now: another device may have changed it.
    json fresh = co_await pb.collection("users").getOne(id);
    json config = fresh.is_object() && fresh.contains("config") && fresh["config"].is_object() ? fresh["config"] : json::object();
    json part = config.contains(section) && config[section].is_object() ? config[section] : json::object();
    for (const auto& [key, on] : values) part[key] = on;
    config[section] = part;
    co_await pb.collection("users").update(id, json{{"config", config}});
  }
};

SwitchSettingsState::SwitchSettingsState(PocketBaseClient& pb, std::string section, std::vector<SwitchSetting> settings,
                                         unsigned debounceMs)
    : _section(std::move(section)), _settings(std::move(settings)), _debounce(debounceMs) {
  const json& user = pb.authStore().record();
  for (const auto& s : _settings) _values[s.key] = storedValue(user, _section, s);
  _saver = std::make_shared<Saver>(pb, _section);
  auto watch = _alive.watch();
  _saver->report = [this, watch](const std::string& message) {
    if (watch && !_closed) _failed.emit(message);
  };
}

SwitchSettingsState::~SwitchSettingsState() { close(); }

void SwitchSettingsState::close() {
  if (_closed) return;
  _closed = true;
  _saver->report = nullptr;
  if (_debounce.pending()) {
    _debounce.cancel();
    _saver->save(_values);
  }
}

bool SwitchSettingsState::idle() const { return !_debounce.pending() && !_saver->running; }

bool SwitchSettingsState::value(const std::string& key) const {
  auto it = _values.find(key);
  return it != _values.end() && it->second;
}

void SwitchSettingsState::set(const std::string& key, bool on) {
  auto it = _values.find(key);
  if (it == _values.end() || it->second == on) return;
  it->second = on;
  _changed.emit();
  _debounce.call([this] { _saver->save(_values); });
}

}  // namespace korvel
