/*
 * Turns SQLite result codes into SqliteError and ties handles to object lifetimes. A connection
 * comes from openHandle and then hands out statements, either fresh or from its cache. The usual
 * order is bind, then step while it returns true, reading columns between steps; a reused
 * statement must be reset before it is bound again.
 */
#include "platform/sql/sqlite.h"

#include <glib.h>

#include <sqlite3.h>

#include <mutex>

namespace korvel {
namespace {

// Reads the handle's latest error, so call it before another SQLite call on db replaces that text.
// Without a handle it falls back to the general text for rc.
std::string messageOf(sqlite3* db, int rc) {
  std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return "SQLite error " + std::to_string(rc) + ": " + text;
}

}  // namespace

SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql, bool persistent) : _db(db) {
  int rc = sqlite3_prepare_v3(db, sql.data(), int(sql.size()), persistent ? SQLITE_PREPARE_PERSISTENT : 0, &_stmt,
                              nullptr);
  if (rc != SQLITE_OK) {
    // The destructor does not run when a constructor throws, so cleanup happens here; finalizing
    // null does nothing.
    sqlite3_finalize(_stmt);
    _stmt = nullptr;
    throw SqliteError(sqlite3_extended_errcode(db), messageOf(db, rc));
  }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(_stmt); }

// The source gives up its handle, so only one object finalizes the statement.
SqliteStatement::SqliteStatement(SqliteStatement&& o) noexcept : _db(o._db), _stmt(o._stmt) { o._stmt = nullptr; }

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& o) noexcept {
  if (this != &o) {
    sqlite3_finalize(_stmt);
    _db = o._db;
    _stmt = o._stmt;
    o._stmt = nullptr;
  }
  return *this;
}

void SqliteStatement::fail(int rc) const { throw SqliteError(sqlite3_extended_errcode(_db), messageOf(_db, rc)); }

SqliteStatement& SqliteStatement::bind(int index, const SqlValue& value) {
  // Picks the bind call by the variant's held type. Text is bound with SQLITE_TRANSIENT, which
  // makes SQLite copy it, so the caller's value may be gone by the time the statement steps.
  int rc = std::visit(
      [&](const auto& v) -> int {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::nullptr_t>) return sqlite3_bind_null(_stmt, index);
        else if constexpr (std::is_same_v<V, int64_t>) return sqlite3_bind_int64(_stmt, index, v);
        else if constexpr (std::is_same_v<V, double>) return sqlite3_bind_double(_stmt, index, v);
        else return sqlite3_bind_text(_stmt, index, v.data(), int(v.size()), SQLITE_TRANSIENT);
      },
      value);
  if (rc != SQLITE_OK) fail(rc);
  return *this;
}

SqliteStatement& SqliteStatement::bindAll(const std::vector<SqlValue>& values) {
  // Shifts from vector positions to SQL numbering: values[0] goes to parameter 1. Parameters
  // beyond the vector's size keep their earlier binding.
  for (size_t i = 0; i < values.size(); ++i) bind(int(i + 1), values[i]);
  return *this;
}

bool SqliteStatement::step() {
  int rc = sqlite3_step(_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Rewind so a cached statement stays usable after a failure.
  sqlite3_reset(_stmt);
  fail(rc);
}

void SqliteStatement::run() {
  while (step()) {
  }
}

void SqliteStatement::reset() {
  // sqlite3_reset keeps bound values, so they are cleared separately; otherwise a parameter left
  // unbound next time would reuse the old value.
  sqlite3_reset(_stmt);
  sqlite3_clear_bindings(_stmt);
}

// Columns count from 0, unlike parameters. NULL reads as 0 through int64 and real, so check isNull
// where that difference matters.
bool SqliteStatement::isNull(int column) const { return sqlite3_column_type(_stmt, column) == SQLITE_NULL; }
int64_t SqliteStatement::int64(int column) const { return sqlite3_column_int64(_stmt, column); }
double SqliteStatement::real(int column) const { return sqlite3_column_double(_stmt, column); }

std::string SqliteStatement::text(int column) const {
  const unsigned char* p = sqlite3_column_text(_stmt, column);
  // Ask for the length after the text: fetching the text may convert the value to UTF-8, and the
  // count must match the converted form. Using the length also keeps embedded zero bytes. A NULL
  // column becomes an empty string.
  int n = sqlite3_column_bytes(_stmt, column);
  return p ? std::string(reinterpret_cast<const char*>(p), size_t(n)) : std::string();
}

std::optional<std::string> SqliteStatement::optionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}

std::optional<int64_t> SqliteStatement::optionalInt64(int column) const {
  if (isNull(column)) return std::nullopt;
  return int64(column);
}

namespace {
// `name` may be a URI; errors name `path`, the file as the caller gave it.
sqlite3* openHandle(const std::string& name, int flags, const std::string& path) {
  sqlite3* db = nullptr;
  // One thread owns each connection, so SQLite's per-connection mutex is not needed.
  int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the error details and must be
    // closed. Message and code are therefore read before the close.
    std::string message = messageOf(db, rc) + " (" + path + ")";
    int code = db ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close_v2(db);
    throw SqliteError(code, message);
  }
  // Makes later calls return detailed codes, such as SQLITE_CONSTRAINT_NOTNULL instead of plain
  // SQLITE_CONSTRAINT.
  sqlite3_extended_result_codes(db, 1);
  return db;
}
}  // namespace

std::unique_ptr<SqliteConnection> SqliteConnection::open(const std::string& path) {
  sqlite3* db = openHandle(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, path);
  return std::unique_ptr<SqliteConnection>(new SqliteConnection(db));
}

std::unique_ptr<SqliteConnection> SqliteConnection::openReadOnly(const std::string& path, bool immutable) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string name = uri ? std::string(uri) + (immutable ? "?immutable=1" : "?mode=ro") : path;
  g_free(uri);
  sqlite3* db = openHandle(name, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, path);
  return std::unique_ptr<SqliteConnection>(new SqliteConnection(db));
}

SqliteConnection::~SqliteConnection() {
  _cache.clear();  // statements first, then the connection they belong to
  // If statements from prepare() are still alive, close_v2 defers the actual close until the last
  // of them is finalized.
  sqlite3_close_v2(_db);
}

void SqliteConnection::exec(const std::string& sql) {
  char* error = nullptr;
  int rc = sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    // SQLite allocated the error text, so it is copied into the message and freed before the
    // throw.
    std::string message = "SQLite error " + std::to_string(rc) + ": " + (error ? error : sqlite3_errstr(rc));
    sqlite3_free(error);
    throw SqliteError(sqlite3_extended_errcode(_db), message);
  }
}

SqliteStatement SqliteConnection::prepare(std::string_view sql) { return SqliteStatement(_db, sql); }

SqliteStatement& SqliteConnection::cached(const std::string& sql) {
  auto it = _cache.find(sql);
  // Map nodes do not move on insertion, so returned references survive later calls. Asking for the
  // same text again resets the shared statement, so finish reading its rows first.
  if (it == _cache.end()) it = _cache.emplace(sql, SqliteStatement(_db, sql, true)).first;
  it->second.reset();
  return it->second;
}

std::string SqliteConnection::queryText(const std::string& sql) {
  SqliteStatement statement = prepare(sql);
  // No row and a NULL value both give an empty string.
  return statement.step() ? statement.text(0) : std::string();
}

int SqliteConnection::changes() const { return sqlite3_changes(_db); }

void setSqliteTemporaryDirectory(const std::string& directory) {
  static std::once_flag once;
  std::call_once(once, [&] {
    // SQLite documents this global as the way to set the directory before any connection exists;
    // it must be allocated with sqlite3_mprintf.
    sqlite3_temp_directory = sqlite3_mprintf("%s", directory.c_str());
  });
}

}  // namespace korvel
