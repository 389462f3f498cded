#include "app/engine/app_engine.h"

#include <glib.h>

#include <stdexcept>

#include "app/engine/session_persistence.h"
#include "app/config.h"
#include "platform/storage/secret_store.h"

namespace korvel {

AppEngine* AppEngine::_instance = nullptr;

AppEngine& AppEngine::instance() {
  if (!_instance) throw std::logic_error("AppEngine used before ensureInitialized()");
  return *_instance;
}

AppEngine::AppEngine(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<AuthStore> authStore,
                     std::string backendUrl, std::string databasePath)
    : pb(std::move(backendUrl), std::move(authStore)),
      _databaseProvider(databasePath.empty() ? AppDatabase::defaultPath() : std::move(databasePath)),
      _preferences(std::move(preferences)) {}

Task<void> AppEngine::ensureInitialized(Options options) {
  if (_instance) co_return;
  if (options.preferencesPath.empty()) options.preferencesPath = PreferencesStore::defaultPath(config::configFolder());
  if (options.secretsDir.empty()) {
    gchar* dir = g_path_get_dirname(options.preferencesPath.c_str());
    options.secretsDir = dir;
    g_free(dir);
  }
  if (options.backendUrl.empty()) options.backendUrl = config::backendUrl();

  auto secrets = makeSecretStore(options.secretsDir, {config::secretSchema(), config::configFolder(), "Korvel sign-in"});
  auto preferences = co_await PreferencesStore::open(options.preferencesPath, secrets);
  std::string initial = co_await loadPersistedSession(preferences);
  auto authStore = std::make_shared<AuthStore>(sessionPersistence(preferences, std::move(initial)));
  if (_instance) co_return;  // another caller finished first while this one awaited
  _instance = new AppEngine(preferences, authStore, options.backendUrl, options.databasePath);
}

Task<void> AppEngine::restoreSignIn() {
  AuthStore& auth = pb.authStore();
  if (!auth.isValid()) co_return;
  try {
    std::string id = recordString(auth.record(), "id");
    if (id.empty()) throw std::runtime_error("no stored user record");
    auto fresh = co_await pb.collection("users").getOne(id);
    auth.save(auth.token(), fresh);
  } catch (...) {
    auth.clear();
  }
}

void AppEngine::resetForTesting() {
  delete _instance;
  _instance = nullptr;
}

}  // namespace korvel
