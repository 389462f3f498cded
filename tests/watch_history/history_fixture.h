/*
 * Wires a session store, backend client, preferences file and SQLite database into one client that
 * a test can start, stop and start again. Files carry the installation's name, so two can share a
 * directory without sharing state. The session, clock and stores outlive the service, so a restart
 * finds its earlier rows and sync time. Call start() before the helpers that save or look up,
 * since they use the service directly.
 */
#pragma once
// One installation of the program for the watch-history tests: its own session, preferences,
// database and service, talking to a PocketBase stand-in on loopback. The clock is set by hand.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/database/app_database.h"
#include "app/features/watch_history/vexa_watch_history.h"
#include "peers/pocketbase/pocketbase_stand_in.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/async.h"
#include "platform/storage/preferences_store.h"
#include "tests/support/temp_dir.h"

namespace korvel::testing_support {

using korvel::testing::TempDir;

// The function-local static gives every caller the same directory, kept until the process exits.
inline const std::string& sqliteTempDir() {
  static TempDir dir;
  return dir.path();
}

inline DbTime at(int64_t s) { return DbTime(std::chrono::seconds(s)); }

struct Account {
  std::string userId;
  nlohmann::json record;
  std::string token;
};

inline Account makeAccount(peers::PocketBaseStandIn& server, const std::string& email) {
  Account a;
  a.record = server.createUser(email, "password123", "Viewer");
  a.userId = a.record["id"].get<std::string>();
  a.token = server.issueToken(a.userId, 3600);
  return a;
}

class Installation {
 public:
  Installation(const std::string& baseUrl, const std::string& dir, const std::string& name,
               PocketBaseClient::Options backend = {})
      : auth(std::make_shared<AuthStore>()),
        pb(baseUrl, auth, backend),
        prefs(blockOn(PreferencesStore::open(dir + "/" + name + "-prefs.json"))),
        db(std::make_shared<AppDatabase>(dir + "/" + name + ".sqlite", sqliteTempDir())) {}

  ~Installation() { stop(); }

  void start(unsigned periodMs = 25) {
    VexaWatchHistory::Options options = tuned;
    options.syncPeriodMs = periodMs;
    // Reads `now` at each call, so moving the clock affects a running service. The captured `this`
    // means the object must stay in place until stop().
    options.clock = [this] { return now; };
    service = VexaWatchHistory::create(pb, db, prefs, options);
  }
  // Disposes the service and lets whatever it had in flight finish.
  void stop() {
    if (!service) return;
    service->dispose();
    // dispose() comes first so that further ticks do not keep the service busy; the preferences
    // are flushed only after this wait.
    EXPECT_TRUE(pumpUntil([&] { return service->idle(); }, 20000));
    blockOn(prefs->flush());
    service.reset();
  }
  void signIn(const Account& a) { auth->save(a.token, a.record); }
  // A session change: the service starts an import; this waits for it to end.
  void resaveSessionAndImport() {
    auth->save(auth->token(), auth->record());
    EXPECT_TRUE(pumpUntil([&] { return service->idle(); }, 20000));
  }
  void save(const std::string& id, int64_t progress, double duration = 1200.0,
            std::optional<std::string> season = std::nullopt, std::optional<std::string> episode = std::nullopt) {
    blockOn(service->saveWatchHistory(WatchHistory{id, season, episode, progress, duration}));
  }
  std::optional<WatchHistory> lookup(const std::string& id, std::optional<std::string> season = std::nullopt) {
    auto found = blockOn(service->getItemWatchHistory({WatchHistoryGetRequest{id, season}}));
    if (found.empty()) return std::nullopt;
    return found.front();
  }
  std::vector<WatchHistoryTableData> unsynced() { return blockOn(db->watchHistoryQueries().getUnsyncedRecords()); }
  std::optional<WatchHistoryTableData> row(const std::string& key) {
    return blockOn(db->watchHistoryQueries().getWatchHistoryById(key));
  }
  // Waits until every local row has been pushed or marked.
  bool waitSynced(unsigned timeoutMs = 20000) {
    bool ok = false;
    // GLib's monotonic clock counts microseconds: 20000 ms becomes 20,000,000.
    gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (g_get_monotonic_time() < deadline) {
      // An empty list alone is not enough, as a push or import may still be running.
      if (unsynced().empty() && service->idle()) {
        ok = true;
        break;
      }
      // The predicate never holds, so this just runs the main loop for 20 ms to let timers and
      // replies be handled.
      pumpUntil([] { return false; }, 20);
    }
    return ok;
  }

  DbTime now = at(1'700'000'000);
  VexaWatchHistory::Options tuned;  // what start() begins from
  // Members initialise in declaration order, so this must stand before pb, whose constructor takes
  // it.
  std::shared_ptr<AuthStore> auth;
  PocketBaseClient pb;
  std::shared_ptr<PreferencesStore> prefs;
  std::shared_ptr<AppDatabase> db;
  std::shared_ptr<VexaWatchHistory> service;
};

}  // namespace korvel::testing_support
