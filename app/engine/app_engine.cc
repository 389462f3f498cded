/*
 * Builds the one engine object of the process and keeps its sign-in alive. ensureInitialized has
 * to finish before instance() is used. After that, restoreSignIn refreshes the session with the
 * backend, and keepSessionFresh calls it again from a periodic timer when a refresh is due. The
 * _restoring flag and the retry timer keep these attempts from overlapping.
 */
#include "app/engine/app_engine.h"

#include <glib.h>

#include <stdexcept>

#include "app/engine/session_persistence.h"
#include "app/config.h"
#include "platform/backend/failure_message.h"
#include "platform/core/log.h"
#include "platform/storage/secret_store.h"

namespace korvel {

AppEngine* AppEngine::_instance = nullptr;

AppEngine& AppEngine::instance() {
  if (!_instance) throw std::logic_error("AppEngine used before ensureInitialized()");
  return *_instance;
}

AppEngine::AppEngine(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<AuthStore> authStore,
                     std::string backendUrl, std::string databasePath, PocketBaseClient::Options backend)
    : pb(std::move(backendUrl), std::move(authStore), backend),
      _databaseProvider(databasePath.empty() ? AppDatabase::defaultPath() : std::move(databasePath)),
      _preferences(std::move(preferences)) {}

Task<void> AppEngine::ensureInitialized(Options options) {
  if (_instance) co_return;
  if (options.preferencesPath.empty()) options.preferencesPath = PreferencesStore::defaultPath(config::configFolder());
  // Secrets default to the folder that holds the preferences file, so a caller who moves only the
  // preferences moves both.
  if (options.secretsDir.empty()) {
    gchar* dir = g_path_get_dirname(options.preferencesPath.c_str());
    options.secretsDir = dir;
    g_free(dir);
  }
  if (options.backendUrl.empty()) options.backendUrl = config::backendUrl();

  auto secrets = makeSecretStore(options.secretsDir, {config::secretSchema(), config::configFolder(), "Korvel sign-in"});
  auto preferences = co_await PreferencesStore::open(options.preferencesPath, secrets);
  // Loaded before the AuthStore is built, because the session is handed over as a ready value and
  // a constructor cannot await.
  std::string initial = co_await loadPersistedSession(preferences);
  auto authStore = std::make_shared<AuthStore>(sessionPersistence(preferences, std::move(initial)));
  if (_instance) co_return;  // another caller finished first while this one awaited
  _instance = new AppEngine(preferences, authStore, options.backendUrl, options.databasePath, options.backend);
}

Task<void> AppEngine::restoreSignIn() {
  // This attempt replaces a pending retry, whoever started it.
  _restoreRetry.cancel();
  AuthStore& auth = pb.authStore();
  if (!auth.isValid() || _restoring) co_return;
  // Kept to tell, after the await, whether the session is still the one this request was made for.
  std::string token = auth.token();
  std::string id = recordString(auth.record(), "id");
  if (id.empty()) {
    auth.clear();  // nothing to refresh the session with
    co_return;
  }
  _restoring = true;
  bool retry = false;
  try {
    // A sign-in or sign-out while the request was out has the last word (authRefresh keeps it).
    co_await pb.collection("users").authRefresh();
  } catch (const ClientException& e) {
    int status = e.statusCode();
    // Only these replies end the session. Another status, such as 500, keeps the user signed in
    // and leads to a retry, provided the token has not changed meanwhile.
    bool refused = status == 401 || status == 403 || status == 404;
    if (auth.token() == token) {
      if (refused) auth.clear();
      else retry = true;
    }
    if (!refused) log("Could not refresh the sign-in, keeping it: " + failureLogText(std::current_exception()));
  } catch (const std::exception&) {
    retry = auth.token() == token;
    log("Could not refresh the sign-in, keeping it: " + failureLogText(std::current_exception()));
  }
  _restoring = false;
  // A restoreRetryMs of 0 turns retries off.
  if (retry && restoreRetryMs) {
    _restoreRetry.start(restoreRetryMs, [this] { spawn(restoreSignIn()); });
  }
}

void AppEngine::keepSessionFresh(unsigned checkMs) {
  _freshness.startPeriodic(checkMs, [this] {
    AuthStore& auth = pb.authStore();
    // A pending retry already owns the next attempt, and starting one here would cancel its timer
    // and cut the wait short.
    if (_restoring || _restoreRetry.active() || !auth.isValid()) return;
    // g_get_real_time counts microseconds, while refreshDue is given seconds with their fraction.
    if (auth.refreshDue(double(g_get_real_time()) / G_USEC_PER_SEC)) spawn(restoreSignIn());
  });
}

// References obtained from instance() dangle after this. ensureInitialized can then build a new
// engine.
void AppEngine::resetForTesting() {
  delete _instance;
  _instance = nullptr;
}

}  // namespace korvel
