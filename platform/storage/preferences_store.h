#pragma once
// The key-value preferences store: one JSON object in a file of the user's config dir, mode 0600,
// replaced atomically. Reads are served from memory; writes are performed one after another in the
// order asked.
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "platform/core/serial_queue.h"
#include "platform/core/task.h"

namespace korvel {

class SecretStore;

class PreferencesStore {
 public:
  // `path` is the JSON file; `secrets` (optional) is cleared together with the preferences.
  static Task<std::shared_ptr<PreferencesStore>> open(std::string path, std::shared_ptr<SecretStore> secrets = nullptr);
  // <user config dir>/<folder>/preferences.json.
  static std::string defaultPath(const std::string& folder);

  std::optional<std::string> getString(const std::string& key) const;
  std::optional<nlohmann::json> get(const std::string& key) const;
  bool contains(const std::string& key) const { return _values.contains(key); }

  // Each change applies to memory at once and is queued for the file.
  Task<void> setString(const std::string& key, std::string value);
  Task<void> set(const std::string& key, nlohmann::json value);
  Task<void> remove(const std::string& key);
  // Every key of the application (and the secrets kept beside them).
  Task<void> clear();
  // Ends when every write queued so far is on disk.
  Task<void> flush() { return _writes.drain(); }

  const std::string& path() const { return _path; }
  SecretStore* secrets() const { return _secrets.get(); }

 private:
  PreferencesStore(std::string path, nlohmann::json values, std::shared_ptr<SecretStore> secrets)
      : _path(std::move(path)), _values(std::move(values)), _secrets(std::move(secrets)) {}
  Task<void> persist();

  std::string _path;
  nlohmann::json _values;
  std::shared_ptr<SecretStore> _secrets;
  SerialQueue _writes;
};

}  // namespace korvel
