#pragma once
// A small RAII layer over SQLite's C API: a connection, its statements, and errors as exceptions.
// Values reach SQL only through bound parameters.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace korvel {

class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& message) : std::runtime_error(message), _code(code) {}
  // SQLite's extended result code (SQLITE_CONSTRAINT_NOTNULL, SQLITE_CANTOPEN, ...).
  int code() const { return _code; }

 private:
  int _code;
};

// A value bound to a parameter: NULL, a 64-bit integer, a real or a text.
using SqlValue = std::variant<std::nullptr_t, int64_t, double, std::string>;

class SqliteStatement {
 public:
  SqliteStatement() = default;
  SqliteStatement(sqlite3* db, std::string_view sql, bool persistent = false);
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& o) noexcept;
  SqliteStatement& operator=(SqliteStatement&& o) noexcept;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Parameters are numbered from 1.
  SqliteStatement& bind(int index, const SqlValue& value);
  SqliteStatement& bindAll(const std::vector<SqlValue>& values);

  // Advances to the next row; false when the statement is done.
  bool step();
  // Runs a statement that returns no rows.
  void run();
  // Clears bindings and rewinds, ready for the next use.
  void reset();

  bool isNull(int column) const;
  int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  std::optional<std::string> optionalText(int column) const;
  std::optional<int64_t> optionalInt64(int column) const;

  sqlite3_stmt* handle() const { return _stmt; }

 private:
  [[noreturn]] void fail(int rc) const;
  sqlite3* _db = nullptr;
  sqlite3_stmt* _stmt = nullptr;
};

class SqliteConnection {
 public:
  // Opens (creating when absent) the file at `path` for reading and writing.
  static std::unique_ptr<SqliteConnection> open(const std::string& path);
  // Opens an existing file for reading only; `immutable` also skips locks and the journal (for a
  // file on read-only storage). Never creates or writes.
  static std::unique_ptr<SqliteConnection> openReadOnly(const std::string& path, bool immutable = false);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Runs one or more statements without parameters (schema, pragmas).
  void exec(const std::string& sql);
  // A fresh statement.
  SqliteStatement prepare(std::string_view sql);
  // A statement kept for the connection's life, reset and ready; keyed by its text, so repeated
  // queries skip the parser.
  SqliteStatement& cached(const std::string& sql);
  // The single text value of a one-row query such as "PRAGMA journal_mode".
  std::string queryText(const std::string& sql);

  int changes() const;
  sqlite3* handle() const { return _db; }

 private:
  explicit SqliteConnection(sqlite3* db) : _db(db) {}
  sqlite3* _db;
  std::map<std::string, SqliteStatement, std::less<>> _cache;
};

// Where SQLite puts its temporary files. Must be called before any connection opens; later calls
// with another directory are ignored, since changing it under open connections is unsafe.
void setSqliteTemporaryDirectory(const std::string& directory);

}  // namespace korvel
