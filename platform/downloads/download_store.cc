/*
 * Keeps download records in one SQLite table, a row per task id. Each operation hands a lambda to
 * the SQL worker and returns the task for its result. Columns are matched by position, so the
 * SELECT list has to agree with readRow(), and the INSERT's placeholders with the bindAll() list.
 */
#include "platform/downloads/download_store.h"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include "platform/sql/sql_worker.h"

namespace korvel {

namespace {

// IF NOT EXISTS leaves an existing table as it is, so a column added here does not reach files
// already created.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS download_task (
  task_id TEXT PRIMARY KEY,
  url TEXT NOT NULL,
  filename TEXT NOT NULL,
  directory TEXT NOT NULL,
  base_directory TEXT NOT NULL,
  display_name TEXT NOT NULL,
  updates INTEGER NOT NULL,
  allow_pause INTEGER NOT NULL,
  status INTEGER NOT NULL,
  progress REAL NOT NULL,
  expected_size INTEGER NOT NULL,
  exception TEXT,
  file_path TEXT NOT NULL,
  validator TEXT NOT NULL,
  resumable INTEGER NOT NULL,
  created INTEGER NOT NULL
);)";

// Creates the file before SQLite does, so that the 0600 mode applies from the start. Without
// O_TRUNC, an existing database keeps its contents.
std::unique_ptr<SqliteConnection> openStore(const std::string& path) {
  gchar* dir = g_path_get_dirname(path.c_str());
  g_mkdir_with_parents(dir, 0700);
  g_free(dir);
  // The records name the user's files and URLs: readable by the user only.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  auto c = SqliteConnection::open(path);
  c->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
  c->exec(kSchema);
  return c;
}

TaskRecord readRow(SqliteStatement& s) {
  TaskRecord r;
  r.task.taskId = s.text(0);
  r.task.url = s.text(1);
  r.task.filename = s.text(2);
  r.task.directory = s.text(3);
  r.task.baseDirectory = s.text(4);
  r.task.displayName = s.text(5);
  r.task.updates = TaskUpdates(s.int64(6));
  r.task.allowPause = s.int64(7) != 0;
  int64_t status = s.int64(8);
  // A stored number outside the enum, such as 8 or -1, reads as failed. The bound is paused (7),
  // so a status appended after it must become the new bound or it would load as failed.
  r.status = status >= 0 && status <= int64_t(TaskStatus::paused) ? TaskStatus(status) : TaskStatus::failed;
  r.progress = s.real(9);
  r.expectedFileSize = s.int64(10);
  r.exception = s.optionalText(11);
  r.filePath = s.text(12);
  r.validator = s.text(13);
  r.resumable = s.int64(14) != 0;
  return r;
}

}  // namespace

DownloadStore::DownloadStore(std::string path)
    : _worker(std::make_unique<SqlWorker>([path] { return openStore(path); })) {}

// Defined here because the header only forward-declares SqlWorker, and unique_ptr needs the
// complete type to delete it.
DownloadStore::~DownloadStore() = default;

Task<std::vector<TaskRecord>> DownloadStore::all() {
  return _worker->run([](SqliteConnection& c) {
    std::vector<TaskRecord> out;
    // rowid breaks ties between rows with the same creation time.
    auto s = c.prepare(
        "SELECT task_id, url, filename, directory, base_directory, display_name, updates, allow_pause, status, "
        "progress, expected_size, exception, file_path, validator, resumable FROM download_task ORDER BY created, rowid");
    while (s.step()) out.push_back(readRow(s));
    return out;
  });
}

// Inserts or updates by task id. The update part leaves out created, so ?16 counts only on the
// first insert: a task first stored at time 100 and put again at 900 keeps 100, and its place in
// all(). INSERT OR REPLACE would lose that.
Task<void> DownloadStore::put(TaskRecord r) {
  return _worker->run([r = std::move(r)](SqliteConnection& c) {
    auto& s = c.cached(
        "INSERT INTO download_task (task_id, url, filename, directory, base_directory, display_name, updates, "
        "allow_pause, status, progress, expected_size, exception, file_path, validator, resumable, created) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16) "
        "ON CONFLICT(task_id) DO UPDATE SET url = ?2, filename = ?3, directory = ?4, base_directory = ?5, "
        "display_name = ?6, updates = ?7, allow_pause = ?8, status = ?9, progress = ?10, expected_size = ?11, "
        "exception = ?12, file_path = ?13, validator = ?14, resumable = ?15");
    s.bindAll({r.task.taskId, r.task.url, r.task.filename, r.task.directory, r.task.baseDirectory,
               r.task.displayName, int64_t(r.task.updates), int64_t(r.task.allowPause), int64_t(r.status),
               r.progress, r.expectedFileSize,
               r.exception ? SqlValue(*r.exception) : SqlValue(nullptr), r.filePath, r.validator,
               int64_t(r.resumable), int64_t(g_get_real_time())});
    s.run();
    s.reset();
  });
}

// An id with no row deletes nothing and is not an error.
Task<void> DownloadStore::remove(std::string taskId) {
  return _worker->run([id = std::move(taskId)](SqliteConnection& c) {
    auto& s = c.cached("DELETE FROM download_task WHERE task_id = ?1");
    s.bind(1, id);
    s.run();
    s.reset();
  });
}

}  // namespace korvel
