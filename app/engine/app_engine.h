#pragma once
// The one engine of the process: the backend client every backend call goes through, the
// preferences store, and the local database provider. Built once by ensureInitialized(); never torn down.
#include <memory>
#include <string>

#include "app/database/database_provider.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/timer.h"
#include "platform/storage/preferences_store.h"

namespace korvel {

class AppEngine {
 public:
  struct Options {
    std::string preferencesPath;  // default: preferences.json in the config folder (app/config.h)
    std::string secretsDir;       // fallback for the secret store: beside the preferences
    std::string backendUrl;       // default: the build setting, or KORVEL_BACKEND_URL
    std::string databasePath;     // default: "korvel_db.sqlite" in the documents directory
    PocketBaseClient::Options backend;  // time limits and list caps of the backend client
  };

  static Task<void> ensureInitialized(Options options = {});
  static AppEngine& instance();
  static bool initialized() { return _instance != nullptr; }

  AppEngine(std::shared_ptr<PreferencesStore> preferences, std::shared_ptr<AuthStore> authStore, std::string backendUrl,
            std::string databasePath = {}, PocketBaseClient::Options backend = {});

  PocketBaseClient pb;
  // The local database behind the watch-history service; its connection opens at the first query.
  DatabaseProvider _databaseProvider;
  PreferencesStore& preferences() { return *_preferences; }
  std::shared_ptr<PreferencesStore> preferencesHandle() { return _preferences; }

  // Start-up's last backend step: refresh the session (auth-refresh), which stores a new token and
  // the user's record as they are now. Only a refusal (401, 403, or the record gone: 404) signs
  // out; a network failure, a time limit or a server error keeps the session and tries again after
  // `restoreRetryMs`, until it is answered or the session changes.
  Task<void> restoreSignIn();
  // A restore (or its retry) is out or waiting.
  bool restoring() const { return _restoring || _restoreRetry.active(); }
  unsigned restoreRetryMs = 60000;
  // While running: every `checkMs`, a session past half its token's span is refreshed the same
  // way, so it lasts as long as it is used.
  void keepSessionFresh(unsigned checkMs = 60000);

  // Tests build several engines in one process, one after another.
  static void resetForTesting();

 private:
  // Never destroyed: it lives until the process ends, past every static destructor that might
  // still reach it.
  static AppEngine* _instance;
  std::shared_ptr<PreferencesStore> _preferences;
  bool _restoring = false;
  Timer _restoreRetry;
  Timer _freshness;
};

}  // namespace korvel
