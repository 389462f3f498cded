#pragma once
// The one table of the local database, its row record and its partial row.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/sql/sqlite.h"

namespace korvel {

// Date-times of the local store; the columns keep whole seconds since the epoch.
using DbTime = std::chrono::system_clock::time_point;

// Whole seconds since the epoch (sub-second parts truncated), and back.
int64_t toDbSeconds(DbTime time);
DbTime fromDbSeconds(int64_t seconds);

// Declares "watch_history_table": its name, its columns in order and its schema.
struct WatchHistoryTable {
  static constexpr const char* name = "watch_history_table";
  static const std::vector<std::string>& columns();  // id, original_id, season, episode, ...
  static std::string createStatement();
};

struct WatchHistoryTableData {
  std::string id;
  std::string originalId;
  std::optional<std::string> season;
  std::optional<std::string> episode;
  int64_t progress = 0;
  double duration = 0.0;
  DbTime updatedAt;
  std::optional<DbTime> lastSyncedAt;

  bool operator==(const WatchHistoryTableData&) const = default;

  // Reads the current row of a statement that selected the columns in table order.
  static WatchHistoryTableData fromStatement(const SqliteStatement& statement);
};

// A column that is either carried (with a value, which may be null for nullable columns) or absent.
template <typename T>
class ColumnValue {
 public:
  ColumnValue() = default;
  ColumnValue(T value) : _value(std::move(value)) {}  // NOLINT: implicit by design, like an assignment
  static ColumnValue absent() { return {}; }
  bool present() const { return _value.has_value(); }
  const T& value() const { return *_value; }

 private:
  std::optional<T> _value;
};

class IntegrityError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A partial row: only the columns it carries are written.
struct WatchHistoryTableCompanion {
  ColumnValue<std::string> id;
  ColumnValue<std::string> originalId;
  ColumnValue<std::optional<std::string>> season;
  ColumnValue<std::optional<std::string>> episode;
  ColumnValue<int64_t> progress;
  ColumnValue<double> duration;
  ColumnValue<DbTime> updatedAt;
  ColumnValue<std::optional<DbTime>> lastSyncedAt;

  // The insert form: the three columns an insert needs; the rest start absent.
  static WatchHistoryTableCompanion insert(std::string id, std::string originalId, DbTime updatedAt);

  // Throws IntegrityError when "id", "original_id" or "updated_at" is missing.
  void checkInsertIntegrity() const;

  // The carried columns, by name, with their SQL values, in table order.
  std::vector<std::pair<std::string, SqlValue>> carriedColumns() const;
};

}  // namespace korvel
