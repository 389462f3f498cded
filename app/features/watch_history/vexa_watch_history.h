#pragma once
// The watch-history service: reads and writes the local store only, imports the user's backend
// records after each session change, and pushes local changes on a periodic timer.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/database/app_database.h"
#include "app/features/watch_history/base_watch_history.h"
#include "platform/backend/auth_store.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/timer.h"

namespace korvel {

class PreferencesStore;

class VexaWatchHistory : public BaseWatchHistory, public std::enable_shared_from_this<VexaWatchHistory> {
 public:
  static constexpr const char* lastSyncTimeKey = "watch_history_last_sync_time";
  static constexpr const char* collectionName = "watch_history";
  static constexpr int importPageSize = 50;

  struct Options {
    unsigned syncPeriodMs = 60000;
    // A push runs this many rows at once, each lane one row after another.
    unsigned pushLanes = 4;
    // An import that pages on past this many pages (a backend answering full pages for ever)
    // fails instead of growing without bound.
    int maxImportPages = 2000;
    // "Now" for every time the service writes; tests move it by hand.
    std::function<DbTime()> clock = [] { return std::chrono::system_clock::now(); };
  };

  // Subscribes to session changes; when the session is already valid (restored at start-up), it
  // imports and starts the timer straight away, as a session event would.
  static std::shared_ptr<VexaWatchHistory> create(PocketBaseClient& pb, std::shared_ptr<AppDatabase> database,
                                                  std::shared_ptr<PreferencesStore> preferences, Options options);
  static std::shared_ptr<VexaWatchHistory> create(PocketBaseClient& pb, std::shared_ptr<AppDatabase> database,
                                                  std::shared_ptr<PreferencesStore> preferences) {
    return create(pb, std::move(database), std::move(preferences), Options{});
  }
  ~VexaWatchHistory() override;

  Task<void> saveWatchHistory(WatchHistory history) override;
  Task<std::vector<WatchHistory>> getItemWatchHistory(std::vector<WatchHistoryGetRequest> requests) override;
  Task<void> pushPending(CancelScope::Token cancel) override;
  Task<void> clear() override;
  Task<std::optional<PlaybackChoices>> playbackChoices(std::string key) override;
  Task<void> savePlaybackChoices(std::string key, PlaybackChoices choices) override;
  void dispose() override;

  bool syncTimerActive() const { return _timer && _timer->active(); }
  // No import or push is in flight (for an orderly shutdown and for tests).
  bool idle() const { return _running == 0; }

 private:
  VexaWatchHistory(PocketBaseClient& pb, std::shared_ptr<AppDatabase> database,
                   std::shared_ptr<PreferencesStore> preferences, Options options);
  void start();
  void onValidSession();
  Task<void> importThenStartTimer();
  Task<void> initializeFromServer();
  Task<void> importRecord(const nlohmann::json& record);
  Task<void> syncWithServer(CancelScope::Token cancel = {});
  Task<void> syncLane(std::vector<WatchHistoryTableData> rows, CancelScope::Token cancel);
  Task<void> syncRow(WatchHistoryTableData row, CancelScope::Token cancel);
  std::string importFilter() const;

  // Benchmarks drive a push directly instead of waiting for the timer.
  friend struct WatchHistoryProbe;

  // A handle sharing the engine's client: tasks still out when the engine goes keep it alive.
  PocketBaseClient _pb;
  std::shared_ptr<AppDatabase> _database;
  std::shared_ptr<PreferencesStore> _preferences;
  Options _options;
  AuthStore::Subscription _subscription;
  std::unique_ptr<Timer> _timer;  // absent until the first import has run
  bool _disposed = false;
  int _running = 0;
  // A tick that comes while the previous push is still out is skipped: stacked pushes of the same
  // rows would race each other and pile up on a slow backend.
  bool _pushing = false;
  struct Running {
    explicit Running(VexaWatchHistory& s) : service(s) { ++service._running; }
    ~Running() { --service._running; }
    VexaWatchHistory& service;
  };
};

}  // namespace korvel
