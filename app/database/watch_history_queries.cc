#include "app/database/watch_history_queries.h"

#include <algorithm>

#include "platform/sql/sql_worker.h"

namespace korvel {
namespace {

const std::string& selectAll() {
  static const std::string sql = [] {
    std::string s = "SELECT ";
    const auto& cols = WatchHistoryTable::columns();
    for (size_t i = 0; i < cols.size(); ++i) s += (i ? ", " : "") + cols[i];
    return s + " FROM watch_history_table";
  }();
  return sql;
}

std::vector<WatchHistoryTableData> readAll(SqliteStatement& statement) {
  std::vector<WatchHistoryTableData> rows;
  while (statement.step()) rows.push_back(WatchHistoryTableData::fromStatement(statement));
  return rows;
}

}  // namespace

Task<std::vector<WatchHistoryTableData>> WatchHistoryQueries::getWatchHistoryByIds(std::vector<std::string> ids) {
  return _worker.run([ids = std::move(ids)](SqliteConnection& db) {
    if (ids.empty()) return std::vector<WatchHistoryTableData>{};
    std::string sql = selectAll() + " WHERE id IN (";
    for (size_t i = 0; i < ids.size(); ++i) sql += i ? ",?" : "?";
    sql += ")";
    auto query = [&](SqliteStatement& statement) {
      for (size_t i = 0; i < ids.size(); ++i) statement.bind(int(i + 1), ids[i]);
      auto rows = readAll(statement);
      statement.reset();
      return rows;
    };
    // Cached per list length, since a season selector asks with the same count again and again;
    // unusually long lists are prepared once and dropped so the cache stays small.
    if (ids.size() <= 512) return query(db.cached(sql));
    SqliteStatement once = db.prepare(sql);
    return query(once);
  });
}

Task<std::optional<WatchHistoryTableData>> WatchHistoryQueries::getWatchHistoryById(std::string id) {
  return _worker.run([id = std::move(id)](SqliteConnection& db) -> std::optional<WatchHistoryTableData> {
    SqliteStatement& statement = db.cached(selectAll() + " WHERE id = ?");
    statement.bind(1, id);
    std::optional<WatchHistoryTableData> row;
    if (statement.step()) row = WatchHistoryTableData::fromStatement(statement);
    statement.reset();
    return row;
  });
}

Task<std::vector<WatchHistoryTableData>> WatchHistoryQueries::getInProgress(int64_t minProgress, int64_t maxProgress,
                                                                            int limit) {
  return _worker.run([=](SqliteConnection& db) {
    SqliteStatement& statement =
        db.cached(selectAll() + " WHERE progress BETWEEN ? AND ? ORDER BY updated_at DESC, rowid DESC LIMIT ?");
    statement.bind(1, minProgress);
    statement.bind(2, maxProgress);
    statement.bind(3, int64_t(limit));
    auto rows = readAll(statement);
    statement.reset();
    return rows;
  });
}

std::string WatchHistoryQueries::upsertStatement(const std::vector<std::string>& columns) {
  // Column names come from the table's own declaration, never from callers' data.
  std::string names, params, updates;
  for (size_t i = 0; i < columns.size(); ++i) {
    names += (i ? ", " : "") + columns[i];
    params += i ? ", ?" : "?";
    if (columns[i] == "id") continue;
    updates += (updates.empty() ? "" : ", ") + columns[i] + " = excluded." + columns[i];
  }
  // A change that lands in the same second as (or before) the last sync mark would read as synced,
  // since the columns keep whole seconds; it moves the mark just below itself instead.
  bool changes = std::find(columns.begin(), columns.end(), "updated_at") != columns.end();
  bool marks = std::find(columns.begin(), columns.end(), "last_synced_at") != columns.end();
  if (changes && !marks)
    updates += (updates.empty() ? "" : ", ") + std::string(
        "last_synced_at = CASE WHEN last_synced_at >= excluded.updated_at THEN excluded.updated_at - 1 "
        "ELSE last_synced_at END");
  std::string sql = "INSERT INTO watch_history_table (" + names + ") VALUES (" + params + ") ON CONFLICT(id) DO ";
  return sql + (updates.empty() ? std::string("NOTHING") : "UPDATE SET " + updates);
}

Task<void> WatchHistoryQueries::insertOrUpdateWatchHistory(WatchHistoryTableCompanion row) {
  // Checked here, on the caller's side, so a bad row never reaches SQLite.
  try {
    row.checkInsertIntegrity();
  } catch (...) {
    return [](std::exception_ptr e) -> Task<void> {
      std::rethrow_exception(e);
      co_return;
    }(std::current_exception());
  }
  return _worker.run([row = std::move(row)](SqliteConnection& db) {
    auto carried = row.carriedColumns();
    std::vector<std::string> names;
    for (const auto& [name, value] : carried) names.push_back(name);
    SqliteStatement& statement = db.cached(upsertStatement(names));
    for (size_t i = 0; i < carried.size(); ++i) statement.bind(int(i + 1), carried[i].second);
    statement.run();
    statement.reset();
  });
}

Task<void> WatchHistoryQueries::updateSyncStatus(std::string id, DbTime time) {
  return _worker.run([id = std::move(id), seconds = toDbSeconds(time)](SqliteConnection& db) {
    SqliteStatement& statement = db.cached("UPDATE watch_history_table SET last_synced_at = ? WHERE id = ?");
    statement.bind(1, seconds).bind(2, id);
    statement.run();
    statement.reset();
  });
}

Task<bool> WatchHistoryQueries::markSyncedIfUnchanged(WatchHistoryTableData row, DbTime time) {
  return _worker.run([row = std::move(row), seconds = toDbSeconds(time)](SqliteConnection& db) {
    // A mark lost to a power cut only sends the row once more, so it skips the sync to disk that
    // saves wait for; the next save's sync carries it. A push marks thousands of rows in a row.
    db.exec("PRAGMA synchronous = NORMAL");
    struct Restore {
      SqliteConnection& db;
      ~Restore() {
        try {
          db.exec("PRAGMA synchronous = FULL");
        } catch (...) {
        }
      }
    } restore{db};
    SqliteStatement& statement = db.cached(
        "UPDATE watch_history_table SET last_synced_at = ? "
        "WHERE id = ? AND updated_at = ? AND progress = ? AND duration = ?");
    statement.bind(1, seconds).bind(2, row.id).bind(3, toDbSeconds(row.updatedAt)).bind(4, row.progress).bind(5, row.duration);
    statement.run();
    statement.reset();
    return db.changes() > 0;
  });
}

Task<std::vector<WatchHistoryTableData>> WatchHistoryQueries::getUnsyncedRecords() {
  return _worker.run([](SqliteConnection& db) {
    SqliteStatement& statement =
        db.cached(selectAll() + " WHERE last_synced_at IS NULL OR updated_at > last_synced_at");
    auto rows = readAll(statement);
    statement.reset();
    return rows;
  });
}

Task<void> WatchHistoryQueries::clearWatchHistory() {
  return _worker.run([](SqliteConnection& db) { db.cached("DELETE FROM watch_history_table").run(); });
}

}  // namespace korvel
