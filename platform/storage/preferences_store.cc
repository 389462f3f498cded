/*
 * Keeps the preferences as one JSON object in memory and mirrors it to a file. Opening loads the
 * file on a worker and hands out the store; from then on getters read `_values`, while a change is
 * made to `_values` first and then followed by a job on the `_writes` queue. A job carries its own
 * copy of what it needs and does not look at `_values` again. Clearing goes through the same
 * queue, which keeps it in order with the writes around it.
 */
#include "platform/storage/preferences_store.h"

#include <glib.h>
#include <glib/gstdio.h>

#include "platform/core/async.h"
#include "platform/core/log.h"
#include "platform/json/json_document.h"
#include "platform/storage/secret_store.h"

namespace korvel {

std::string PreferencesStore::defaultPath(const std::string& folder) {
  gchar* p = g_build_filename(g_get_user_config_dir(), folder.c_str(), "preferences.json", nullptr);
  std::string out = p;
  g_free(p);
  return out;
}

namespace {

// The temporary copies an atomic replace of `path` leaves when the process is killed mid-write:
// "<name>.XXXXXX" beside it, six letters or digits.
void removeTemporaryCopies(const std::string& path) {
  gchar* dir = g_path_get_dirname(path.c_str());
  gchar* base = g_path_get_basename(path.c_str());
  std::string prefix = std::string(base) + ".";
  if (GDir* d = g_dir_open(dir, 0, nullptr)) {
    while (const gchar* name = g_dir_read_name(d)) {
      std::string n = name;
      // For preferences.json the prefix has 17 characters, so only names of 23 are considered:
      // preferences.json.Ab12Cd goes, preferences.json.bak stays.
      if (n.size() != prefix.size() + 6 || n.compare(0, prefix.size(), prefix) != 0) continue;
      bool random = true;
      for (size_t i = prefix.size(); i < n.size(); ++i) random = random && g_ascii_isalnum(n[i]);
      if (!random) continue;
      gchar* p = g_build_filename(dir, name, nullptr);
      ::g_remove(p);
      g_free(p);
    }
    g_dir_close(d);
  }
  g_free(base);
  g_free(dir);
}

}  // namespace

// Both sweeps for leftovers run before the store exists, so they cannot hit a temporary file that
// one of its own writes is still using. A file that cannot be read gives an empty object, not an
// error.
Task<std::shared_ptr<PreferencesStore>> PreferencesStore::open(std::string path, std::shared_ptr<SecretStore> secrets) {
  nlohmann::json values = co_await runOnWorker([path]() -> nlohmann::json {
    removeTemporaryCopies(path);
    gchar* text = nullptr;
    gsize len = 0;
    if (!g_file_get_contents(path.c_str(), &text, &len, nullptr)) return nlohmann::json::object();
    std::string content(text, len);
    g_free(text);
    // A damaged file (or one nested past the parser's stack) is treated as empty rather than
    // stopping start-up.
    try {
      return parseJsonObject(content);
    } catch (const FormatError&) {
      log("The preferences file cannot be read; starting with none");
      return nlohmann::json::object();
    }
  });
  if (secrets) co_await secrets->removeTemporaryCopies();
  // The constructor is private, so std::make_shared could not call it.
  co_return std::shared_ptr<PreferencesStore>(new PreferencesStore(std::move(path), std::move(values), std::move(secrets)));
}

std::optional<std::string> PreferencesStore::getString(const std::string& key) const {
  auto it = _values.find(key);
  // A value of another type counts as absent: with 5 stored under the key this gives nullopt,
  // while get() gives 5.
  if (it == _values.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<nlohmann::json> PreferencesStore::get(const std::string& key) const {
  auto it = _values.find(key);
  if (it == _values.end()) return std::nullopt;
  return *it;
}

Task<void> PreferencesStore::setString(const std::string& key, std::string value) {
  return set(key, nlohmann::json(std::move(value)));
}

Task<void> PreferencesStore::set(const std::string& key, nlohmann::json value) {
  // Memory keeps the new value even when the write queued below fails.
  _values[key] = std::move(value);
  return persist();
}

Task<void> PreferencesStore::remove(const std::string& key) {
  _values.erase(key);
  return persist();
}

Task<void> PreferencesStore::clear() {
  _values = nlohmann::json::object();
  auto secrets = _secrets;
  // A set() made after this call queues behind the deletion, so it creates the file again with
  // only the newer values.
  return _writes.enqueue([secrets, path = _path]() -> Task<void> {
    co_await runOnWorker([path] {
      ::g_remove(path.c_str());
      removeTemporaryCopies(path);
    });
    if (secrets) co_await secrets->clearAll();
  });
}

// Snapshots the values now so writes land in the order they were asked for.
Task<void> PreferencesStore::persist() {
  // Each job writes the whole object: setting a to 1 and then b to 2 queues {"a":1} and
  // {"a":1,"b":2}, so the last job leaves the full state.
  std::string text = _values.dump();
  return _writes.enqueue([path = _path, text = std::move(text)]() -> Task<void> {
    co_await runOnWorker([path, text] {
      gchar* dir = g_path_get_dirname(path.c_str());
      g_mkdir_with_parents(dir, 0700);
      g_free(dir);
      GError* err = nullptr;
      if (!g_file_set_contents_full(path.c_str(), text.data(), gssize(text.size()),
                                    GFileSetContentsFlags(G_FILE_SET_CONTENTS_CONSISTENT | G_FILE_SET_CONTENTS_ONLY_EXISTING),
                                    0600, &err)) {
        // The text belongs to `err`, so it is copied before the error is freed.
        std::string msg = err ? err->message : "unknown error";
        g_clear_error(&err);
        throw std::runtime_error("Unable to write preferences: " + msg);
      }
    });
  });
}

}  // namespace korvel
