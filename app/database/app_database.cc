#include "app/database/app_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <glib.h>
#include <sqlite3.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include "platform/core/async.h"
#include "platform/sql/sql_worker.h"

namespace korvel {

// One report per database, delivered on the main loop to whoever listens (now or later).
struct AppDatabase::ProblemReport : std::enable_shared_from_this<AppDatabase::ProblemReport> {
  std::mutex mutex;
  std::optional<std::string> message;  // the first problem found
  bool delivered = false;
  ProblemListener listener;

  void raise(std::string text) {
    {
      std::lock_guard lock(mutex);
      if (message) return;
      message = std::move(text);
    }
    deliverSoon();
  }
  void deliverSoon();
};

namespace {

std::string fileNameOf(const std::string& path) {
  gchar* base = g_path_get_basename(path.c_str());
  std::string out = base;
  g_free(base);
  return out;
}

// The tables of the file and the columns of ours, read without writing anything.
struct Shape {
  std::set<std::string> tables;
  std::vector<std::string> columns;  // of watch_history_table, in order
  std::string userVersion;
};

Shape shapeOf(SqliteConnection& db) {
  Shape shape;
  auto tables = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
  while (tables.step()) shape.tables.insert(tables.text(0));
  auto columns = db.prepare("SELECT name FROM pragma_table_info('watch_history_table')");
  while (columns.step()) shape.columns.push_back(columns.text(0));
  shape.userVersion = db.queryText("PRAGMA user_version");
  return shape;
}

// The first version held the watch history alone.
bool isFirstVersion(const Shape& shape) {
  return shape.userVersion == "1" && shape.tables == std::set<std::string>{WatchHistoryTable::name} &&
         shape.columns == WatchHistoryTable::columns();
}

bool isCurrent(const Shape& shape) {
  return shape.userVersion == std::to_string(AppDatabase::schemaVersion) &&
         shape.tables == std::set<std::string>{WatchHistoryTable::name, PlaybackChoicesTable::name} &&
         shape.columns == WatchHistoryTable::columns();
}

bool isOurs(const Shape& shape) { return isCurrent(shape) || isFirstVersion(shape); }

bool isEmpty(const Shape& shape) { return shape.userVersion == "0" && shape.tables.empty(); }

// A file that is not a database, or a database of another schema, is left exactly as it is.
[[noreturn]] void unusable(const std::string& path, const std::string& why, AppDatabase::ProblemReport& report) {
  std::string text = "Progress cannot be saved: " + fileNameOf(path) + " " + why;
  report.raise(text);
  throw DatabaseUnusable(text + " (" + path + ")");
}

std::unique_ptr<SqliteConnection> openReadOnlyDatabase(const std::string& path, AppDatabase::ProblemReport& report) {
  std::unique_ptr<SqliteConnection> db;
  Shape shape;
  try {
    db = SqliteConnection::openReadOnly(path);
    shape = shapeOf(*db);
  } catch (const SqliteError&) {
    // A write-ahead log cannot be read without its shared-memory file: read the file as it
    // stands, without locks or log.
    try {
      db = SqliteConnection::openReadOnly(path, true);
      shape = shapeOf(*db);
    } catch (const SqliteError&) {
      unusable(path, "is read-only and cannot be read", report);
    }
  }
  if (!isOurs(shape)) unusable(path, "is read-only and not a Korvel database", report);
  report.raise("Progress cannot be saved: " + fileNameOf(path) + " is read-only");
  return db;
}

std::unique_ptr<SqliteConnection> openDatabase(const std::string& path, const std::string& temporaryDirectory,
                                               AppDatabase::ProblemReport& report) {
  setSqliteTemporaryDirectory(temporaryDirectory);
  if (gchar* dir = g_path_get_dirname(path.c_str())) {
    g_mkdir_with_parents(dir, 0700);
    g_free(dir);
  }
  // Created here, readable by the user alone; SQLite gives its -wal and -shm the mode of the
  // database file.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  // A file the user may not write, or marked read-only (which binds even where the process could
  // write it anyway), is only read.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (::access(path.c_str(), W_OK) != 0 || !(st.st_mode & S_IWUSR)))
    return openReadOnlyDatabase(path, report);

  auto db = SqliteConnection::open(path);
  Shape shape;
  try {
    shape = shapeOf(*db);
  } catch (const SqliteError& e) {
    if (e.code() == SQLITE_NOTADB || (e.code() & 0xff) == SQLITE_CORRUPT) unusable(path, "is damaged or not a database", report);
    throw;
  }
  bool fresh = isEmpty(shape);
  if (!fresh && !isOurs(shape)) unusable(path, "belongs to another program", report);
  // Write-ahead logging: a commit is one append to the log, and a process killed mid-write leaves
  // the main file untouched, so readers never see a torn page. synchronous=FULL syncs the log at
  // every commit, so a save that reported success also survives a power cut; saves come once a
  // minute, so the extra sync costs nothing the user can notice.
  db->exec("PRAGMA journal_mode = WAL");
  db->exec("PRAGMA synchronous = FULL");
  if (fresh || !isCurrent(shape)) {
    // Checked again inside the transaction: another process may have created or upgraded it meanwhile.
    db->exec("BEGIN IMMEDIATE");
    try {
      Shape now = shapeOf(*db);
      std::string version = "; PRAGMA user_version = " + std::to_string(AppDatabase::schemaVersion);
      if (isEmpty(now)) {
        db->exec(WatchHistoryTable::createStatement() + "; " + PlaybackChoicesTable::createStatement() + version);
      } else if (isFirstVersion(now)) {
        db->exec(PlaybackChoicesTable::createStatement() + version);
      } else if (!isCurrent(now)) {
        db->exec("ROLLBACK");
        unusable(path, "belongs to another program", report);
      }
      db->exec("COMMIT");
    } catch (const SqliteError&) {
      db->exec("ROLLBACK");
      throw;
    }
  }
  return db;
}

}  // namespace

void AppDatabase::ProblemReport::deliverSoon() {
  postToMainLoop([self = shared_from_this()] {
    auto* report = self.get();
    ProblemListener fn;
    std::string text;
    {
      std::lock_guard lock(report->mutex);
      if (report->delivered || !report->listener || !report->message) return;
      report->delivered = true;
      fn = report->listener;
      text = *report->message;
    }
    fn(text);
  });
}

AppDatabase::AppDatabase(std::string path, std::string temporaryDirectory)
    : _path(std::move(path)),
      _problems(std::make_shared<ProblemReport>()),
      _worker(std::make_unique<SqlWorker>([path = _path, tmp = std::move(temporaryDirectory), problems = _problems] {
        return openDatabase(path, tmp, *problems);
      })),
      _queries(std::make_unique<WatchHistoryQueries>(*_worker)),
      _choices(std::make_unique<PlaybackChoicesQueries>(*_worker)) {}

AppDatabase::~AppDatabase() {
  _worker.reset();  // every job run; nothing raises a problem after this
  std::lock_guard lock(_problems->mutex);
  _problems->listener = nullptr;
}

void AppDatabase::onProblem(ProblemListener listener) {
  {
    std::lock_guard lock(_problems->mutex);
    _problems->listener = std::move(listener);
  }
  _problems->deliverSoon();
}

std::optional<std::string> AppDatabase::problem() const {
  std::lock_guard lock(_problems->mutex);
  return _problems->message;
}

std::string AppDatabase::defaultPath() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  gchar* p = g_build_filename(documents ? documents : g_get_home_dir(), fileName, nullptr);
  std::string out = p;
  g_free(p);
  return out;
}

std::string AppDatabase::defaultTemporaryDirectory() { return g_get_tmp_dir(); }

}  // namespace korvel
