#pragma once
// The six statements the watch-history service runs, each on the database's worker.
#include <optional>
#include <string>
#include <vector>

#include "app/database/watch_history_table.h"
#include "platform/core/task.h"

namespace korvel {

class SqlWorker;

class WatchHistoryQueries {
 public:
  explicit WatchHistoryQueries(SqlWorker& worker) : _worker(worker) {}

  // Matching rows in no defined order; no ids match nothing.
  Task<std::vector<WatchHistoryTableData>> getWatchHistoryByIds(std::vector<std::string> ids);
  Task<std::optional<WatchHistoryTableData>> getWatchHistoryById(std::string id);
  // Rows whose progress lies within [minProgress, maxProgress], most recently changed first.
  Task<std::vector<WatchHistoryTableData>> getInProgress(int64_t minProgress, int64_t maxProgress, int limit);
  // One statement: insert the carried columns, or on a clash of "id" set exactly those columns.
  Task<void> insertOrUpdateWatchHistory(WatchHistoryTableCompanion row);
  Task<void> updateSyncStatus(std::string id, DbTime time);
  // Marks `row` synced at `time` only if it still holds what was read; a save that landed since
  // (even in the same second) keeps it unsynced. Answers whether it was marked.
  Task<bool> markSyncedIfUnchanged(WatchHistoryTableData row, DbTime time);
  // Rows never synced or changed since they were.
  Task<std::vector<WatchHistoryTableData>> getUnsyncedRecords();
  Task<void> clearWatchHistory();

  // The statement insertOrUpdateWatchHistory runs for these columns (exposed for inspection).
  static std::string upsertStatement(const std::vector<std::string>& columns);

 private:
  SqlWorker& _worker;
};

}  // namespace korvel
