#include "app/database/app_database.h"

#include <glib.h>

#include "platform/sql/sql_worker.h"

namespace korvel {
namespace {

std::unique_ptr<SqliteConnection> openDatabase(const std::string& path, const std::string& temporaryDirectory) {
  setSqliteTemporaryDirectory(temporaryDirectory);
  if (gchar* dir = g_path_get_dirname(path.c_str())) {
    g_mkdir_with_parents(dir, 0700);
    g_free(dir);
  }
  auto db = SqliteConnection::open(path);
  // Write-ahead logging: a commit is one append to the log, and a process killed mid-write leaves
  // the main file untouched, so readers never see a torn page. synchronous=FULL syncs the log at
  // every commit, so a save that reported success also survives a power cut; saves come once a
  // minute, so the extra sync costs nothing the user can notice.
  db->exec("PRAGMA journal_mode = WAL");
  db->exec("PRAGMA synchronous = FULL");
  if (db->queryText("PRAGMA user_version") == "0") {
    db->exec("BEGIN IMMEDIATE; " + WatchHistoryTable::createStatement() + "; PRAGMA user_version = " +
             std::to_string(AppDatabase::schemaVersion) + "; COMMIT");
  }
  return db;
}

}  // namespace

AppDatabase::AppDatabase(std::string path, std::string temporaryDirectory)
    : _path(std::move(path)),
      _worker(std::make_unique<SqlWorker>([path = _path, tmp = std::move(temporaryDirectory)] {
        return openDatabase(path, tmp);
      })),
      _queries(std::make_unique<WatchHistoryQueries>(*_worker)) {}

AppDatabase::~AppDatabase() = default;

std::string AppDatabase::defaultPath() {
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  gchar* p = g_build_filename(documents ? documents : g_get_home_dir(), fileName, nullptr);
  std::string out = p;
  g_free(p);
  return out;
}

std::string AppDatabase::defaultTemporaryDirectory() { return g_get_tmp_dir(); }

}  // namespace korvel
