#pragma once
// The local database "korvel_db.sqlite": schema version 2, the watch history and the playback
// choices, and their queries. A version 1 file (the watch history alone) gains the choices table
// when opened for writing. The file opens on the first query, on the database's own worker thread.
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/database/playback_choices_table.h"
#include "app/database/watch_history_queries.h"
#include "app/database/watch_history_table.h"

namespace korvel {

class SqlWorker;

// The database file cannot serve: not a database, another program's schema, or unreadable.
class DatabaseUnusable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AppDatabase {
 public:
  static constexpr int schemaVersion = 2;
  static constexpr const char* fileName = "korvel_db.sqlite";

  // `path` is the database file; `temporaryDirectory` is where SQLite puts its own temporary files.
  explicit AppDatabase(std::string path = defaultPath(), std::string temporaryDirectory = defaultTemporaryDirectory());
  ~AppDatabase();
  AppDatabase(const AppDatabase&) = delete;
  AppDatabase& operator=(const AppDatabase&) = delete;

  // <documents dir>/korvel_db.sqlite
  static std::string defaultPath();
  static std::string defaultTemporaryDirectory();

  const WatchHistoryTable& watchHistoryTable() const { return _table; }
  WatchHistoryQueries& watchHistoryQueries() { return *_queries; }
  PlaybackChoicesQueries& playbackChoicesQueries() { return *_choices; }
  const std::string& path() const { return _path; }

  // Told once, on the main loop, when the file turns out damaged, foreign or read-only (so
  // progress cannot be saved); the file itself is never deleted or rewritten. A listener set after
  // the problem was found is told at once.
  using ProblemListener = std::function<void(const std::string& message)>;
  void onProblem(ProblemListener listener);
  std::optional<std::string> problem() const;

  struct ProblemReport;

 private:
  std::string _path;
  std::shared_ptr<ProblemReport> _problems;
  WatchHistoryTable _table;
  std::unique_ptr<SqlWorker> _worker;
  std::unique_ptr<WatchHistoryQueries> _queries;
  std::unique_ptr<PlaybackChoicesQueries> _choices;
};

}  // namespace korvel
