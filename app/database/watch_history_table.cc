/*
 * Watch-history rows are translated here between C++ records and SQLite values, next to the schema
 * they rely on. Reads select the columns in declared order and fromStatement picks them up by
 * position. Writes start from a partial row, which is checked for its required columns and then
 * flattened into name and value pairs that shape the upsert.
 */
#include "app/database/watch_history_table.h"

namespace korvel {

int64_t toDbSeconds(DbTime time) {
  // Milliseconds divided by 1000, truncated.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  // 1999 ms becomes 1, so two changes within one second compare equal once stored, and a time read
  // back may be earlier than the one saved.
  return ms / 1000;
}

DbTime fromDbSeconds(int64_t seconds) { return DbTime(std::chrono::seconds(seconds)); }

const std::vector<std::string>& WatchHistoryTable::columns() {
  // This order must match both the CREATE TABLE text and the indexes in fromStatement. Opening a
  // database also compares the file's columns with this list and refuses the file on any
  // difference.
  static const std::vector<std::string> names = {"id",       "original_id", "season",     "episode",
                                                 "progress", "duration",    "updated_at", "last_synced_at"};
  return names;
}

std::string WatchHistoryTable::createStatement() {
  // The upsert's ON CONFLICT(id) depends on this primary key. The defaults fill progress and
  // duration when a partial row omits them.
  return "CREATE TABLE IF NOT EXISTS watch_history_table ("
         "id TEXT NOT NULL, "
         "original_id TEXT NOT NULL, "
         "season TEXT NULL, "
         "episode TEXT NULL, "
         "progress INTEGER NOT NULL DEFAULT 0, "
         "duration REAL NOT NULL DEFAULT 0.0, "
         "updated_at INTEGER NOT NULL, "
         "last_synced_at INTEGER NULL, "
         "PRIMARY KEY (id))";
}

WatchHistoryTableData WatchHistoryTableData::fromStatement(const SqliteStatement& s) {
  WatchHistoryTableData row;
  row.id = s.text(0);
  row.originalId = s.text(1);
  row.season = s.optionalText(2);
  row.episode = s.optionalText(3);
  row.progress = s.int64(4);
  row.duration = s.real(5);
  row.updatedAt = fromDbSeconds(s.int64(6));
  // NULL stays an empty optional, which keeps "never synced" distinct from a mark at second 0.
  if (auto synced = s.optionalInt64(7)) row.lastSyncedAt = fromDbSeconds(*synced);
  return row;
}

// lastSyncedAt stays absent, so upserting over an existing row lets the statement adjust the old
// sync mark instead of overwriting it.
WatchHistoryTableCompanion WatchHistoryTableCompanion::insert(std::string id, std::string originalId, DbTime updatedAt) {
  WatchHistoryTableCompanion c;
  c.id = std::move(id);
  c.originalId = std::move(originalId);
  c.updatedAt = updatedAt;
  return c;
}

void WatchHistoryTableCompanion::checkInsertIntegrity() const {
  // Only presence is tested, so an empty string passes; the first missing column in table order is
  // the one named.
  const char* missing = !id.present()           ? "id"
                        : !originalId.present() ? "original_id"
                        : !updatedAt.present()  ? "updated_at"
                                                : nullptr;
  if (missing)
    throw IntegrityError(std::string("watch_history_table: \"") + missing + "\" is required for an insert");
}

namespace {
// A carried but empty optional becomes SQL NULL and erases the stored value, whereas an absent
// column leaves it alone.
SqlValue optionalText(const std::optional<std::string>& v) { return v ? SqlValue(*v) : SqlValue(nullptr); }
SqlValue optionalTime(const std::optional<DbTime>& v) { return v ? SqlValue(toDbSeconds(*v)) : SqlValue(nullptr); }
}  // namespace

// The fixed order means the same set of carried columns yields the same SQL text, so the cached
// statement can be reused. value() dereferences unchecked, hence the present() test before each.
std::vector<std::pair<std::string, SqlValue>> WatchHistoryTableCompanion::carriedColumns() const {
  std::vector<std::pair<std::string, SqlValue>> out;
  if (id.present()) out.emplace_back("id", id.value());
  if (originalId.present()) out.emplace_back("original_id", originalId.value());
  if (season.present()) out.emplace_back("season", optionalText(season.value()));
  if (episode.present()) out.emplace_back("episode", optionalText(episode.value()));
  if (progress.present()) out.emplace_back("progress", progress.value());
  if (duration.present()) out.emplace_back("duration", duration.value());
  if (updatedAt.present()) out.emplace_back("updated_at", toDbSeconds(updatedAt.value()));
  if (lastSyncedAt.present()) out.emplace_back("last_synced_at", optionalTime(lastSyncedAt.value()));
  return out;
}

}  // namespace korvel
