/*
 * Runs download tasks from a queue, a limited number at once, and keeps their records both in
 * memory and in the store. enqueue() and resume() put an id on the queue, pump() starts a
 * transfer() for it, and that coroutine loops over attempts until it has an outcome, then stores
 * it and pumps again. A running transfer is stopped from outside by writing a reason into its
 * Active entry and cancelling its scope; the transfer itself then settles the files and the
 * status. Public operations first await the one shared load. Only the process that holds the lock
 * file starts transfers.
 */
#include "platform/downloads/downloader.h"

#include <gio/gio.h>
#include <glib/gstdio.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "platform/core/async.h"
#include "platform/core/log.h"
#include "platform/downloads/download_store.h"
#include "platform/downloads/file_names.h"
#include "platform/downloads/file_transfer.h"

namespace korvel {

std::string taskStatusText(TaskStatus status) {
  // Indexed by the enum's number, so a new status needs its name at the same position here:
  // notFound is 3 and gives "TaskStatus.notFound".
  static const char* names[] = {"enqueued", "running", "complete", "notFound", "failed", "canceled", "waitingToRetry", "paused"};
  return std::string("TaskStatus.") + names[int(status)];
}

namespace {

// A missing file gives -1, which callers tell apart from 0, the size of an empty placeholder.
int64_t sizeOf(const std::string& path) {
  GStatBuf st;
  if (g_stat(path.c_str(), &st) != 0) return -1;
  return int64_t(st.st_size);
}

std::string defaultDatabasePath() {
  gchar* p = g_build_filename(g_get_user_data_dir(), "korvel", "downloads.sqlite", nullptr);
  std::string out = p;
  g_free(p);
  return out;
}

std::string defaultBaseDirectory() {
  // This string belongs to GLib and is not freed, unlike the built path below. It is null when the
  // user has no documents directory configured.
  const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (docs) return docs;
  gchar* p = g_build_filename(g_get_home_dir(), "Documents", nullptr);
  std::string out = p;
  g_free(p);
  return out;
}

// Bytes per second over the last few seconds of samples.
class SpeedMeter {
 public:
  // The oldest sample goes only when the one after it is already 3 seconds old, so the window
  // keeps spanning the full time. With samples at 0, 1, 2, 3 and 4 s, the one at 0 is dropped and
  // the one at 1 s stays as the start.
  void add(gint64 nowUs, int64_t bytes) {
    if (!_samples.empty() && bytes < _samples.back().second) _samples.clear();  // started over
    _samples.emplace_back(nowUs, bytes);
    while (_samples.size() > 2 && nowUs - _samples[1].first >= kWindowUs) _samples.pop_front();
  }
  // Measures from the oldest kept sample to the newest: 1000000 bytes at 1 s and 7000000 at 4 s
  // give 2000000 bytes per second. Fewer than two samples, or no time between them, give 0.
  double bytesPerSecond() const {
    if (_samples.size() < 2) return 0;
    gint64 dt = _samples.back().first - _samples.front().first;
    if (dt <= 0) return 0;
    return double(_samples.back().second - _samples.front().second) * 1e6 / double(dt);
  }

 private:
  static constexpr gint64 kWindowUs = 3000000;
  std::deque<std::pair<gint64, int64_t>> _samples;
};

// Tasks not yet ended, whether or not a transfer runs for them: a paused task counts here but has
// no entry in _active.
bool active(TaskStatus s) {
  return s == TaskStatus::enqueued || s == TaskStatus::running || s == TaskStatus::waitingToRetry ||
         s == TaskStatus::paused;
}

// The empty file that held a name for a task that ended without its file goes, so no 0-byte
// file is left to look like the download; anything with bytes is left alone.
void dropPlaceholder(const std::string& path) {
  if (!path.empty() && sizeOf(path) == 0) g_remove(path.c_str());
}

// Holds the name again for a task that lost its placeholder; another one when something else
// took it meanwhile (the bytes held move along).
std::string reclaimPath(const std::string& path) {
  // An empty file at the path is taken to be the task's own placeholder.
  if (sizeOf(path) == 0) return path;
  // O_EXCL makes the open fail when something is already there, so a file that took the name is
  // neither opened nor overwritten.
  int fd = g_open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
    return path;
  }
  gchar* dir = g_path_get_dirname(path.c_str());
  gchar* base = g_path_get_basename(path.c_str());
  std::string fresh = reserveFreePath(dir, base);
  g_free(dir);
  g_free(base);
  // The partial bytes are looked for beside the final path, so they must follow the new name for
  // the next attempt to continue from them.
  if (sizeOf(path + ".part") >= 0) g_rename((path + ".part").c_str(), (fresh + ".part").c_str());
  return fresh;
}

std::string replaceName(std::string text, const std::string& name) {
  for (size_t at; (at = text.find("{filename}")) != std::string::npos;) text.replace(at, 10, name);
  return text;
}

}  // namespace

// The object must be held by shared_ptr: load() uses weak_from_this() and pump() uses
// shared_from_this().
std::shared_ptr<Downloader> Downloader::create(DownloaderOptions options) {
  return std::shared_ptr<Downloader>(new Downloader(std::move(options)));
}

Downloader::Downloader(DownloaderOptions options) : _options(std::move(options)) {
  if (_options.databasePath.empty()) _options.databasePath = defaultDatabasePath();
  if (_options.baseDirectory.empty()) _options.baseDirectory = defaultBaseDirectory();
  // With a limit of 0 the loop in pump() would never start a transfer.
  if (_options.maxConcurrent == 0) _options.maxConcurrent = 1;
  _store = std::make_unique<DownloadStore>(_options.databasePath);
  _limits.connectMs = _options.connectMs;
  _limits.inactivityMs = _options.inactivityMs;
  _limits.totalMs = 0;
}

// Each running transfer holds the Downloader by shared_ptr, so none is left by the time this runs.
Downloader::~Downloader() {
  shutdown();
  if (_lockFd >= 0) ::close(_lockFd);  // lets another process take the transfers over
}

// Keeps the descriptor open after a failed attempt, so the next poll only repeats the flock().
// LOCK_NB matters because this is called on the main loop. The system drops the lock when the
// process ends, even by a crash.
bool Downloader::tryLock() {
  if (_lockFd < 0) {
    gchar* dir = g_path_get_dirname(_options.databasePath.c_str());
    g_mkdir_with_parents(dir, 0700);
    g_free(dir);
    _lockFd = g_open((_options.databasePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (_lockFd < 0) {
      // No lock to be had (a read-only folder): run as before rather than never.
      log("Cannot lock the download records; running them anyway");
      return true;
    }
  }
  return ::flock(_lockFd, LOCK_EX | LOCK_NB) == 0;
}

Task<void> Downloader::takeOver(std::shared_ptr<Downloader> self) {
  // What the other process left: read afresh, as after a crash.
  self->_records.clear();
  self->_order.clear();
  self->_queue.clear();
  co_await self->load();
  // A copy, because a listener may add or delete tasks while the ids are being told.
  std::vector<std::string> ids = self->_order;
  for (const auto& id : ids) self->_changes.emit(id);
  self->pump();
}

// Stops everything without deciding any outcome: an interrupted record keeps its running or
// waiting status in the store, and the next load() queues it again.
void Downloader::shutdown() {
  _stopped = true;
  if (_lockPoll) g_source_remove(_lockPoll);
  _lockPoll = 0;
  for (auto& [id, a] : _active) {
    // A pause or cancel already asked for keeps its reason, so the transfer still ends the way the
    // user chose.
    if (a.stop == Active::Stop::none) a.stop = Active::Stop::shutdown;
    a.scope->cancel();
  }
  _queue.clear();
}

void Downloader::setMaxConcurrent(unsigned n) {
  _options.maxConcurrent = n ? n : 1;
  // A higher limit starts waiting tasks now. A lower one stops nothing; pump() just starts no more
  // until enough transfers have ended.
  pump();
}

void Downloader::configureNotification(std::shared_ptr<DownloadNotifier> notifier, DownloadNotificationConfig config) {
  _notifier = std::move(notifier);
  setNotificationConfig(std::move(config));
}

void Downloader::setNotificationConfig(DownloadNotificationConfig config) {
  // Compared before the new settings replace the old, so notifications are withdrawn only on the
  // change from enabled to disabled.
  bool hide = _notification.enabled && !config.enabled;
  _notification = std::move(config);
  if (hide && _notifier)
    for (const auto& [id, r] : _records) _notifier->withdraw(id);
}

// Gives null until the first load has succeeded, even for a stored task. The pointer leads into
// _records and must not be kept past a deletion or a takeover.
const TaskRecord* Downloader::find(const std::string& taskId) const {
  if (!_load.done()) return nullptr;
  auto it = _records.find(taskId);
  return it == _records.end() ? nullptr : &it->second;
}

Task<void> Downloader::trackTasks() { co_await ensureLoaded(); }

Task<void> Downloader::ensureLoaded() {
  if (_load.done()) co_return;
  // Callers that arrive during the load wait for the same run. If it fails, the exception reaches
  // all of them and the next call tries again.
  co_await _load.run([this] { return load(); });
  // Has to follow run(), since pump() does nothing until _load reports done; load() itself could
  // not start the queue.
  pump();
}

Task<void> Downloader::load() {
  if (!_owner) _owner = tryLock();
  // Without the lock the records are still read, so they can be listed, but nothing is started.
  // The poll tries the lock once a second and holds only a weak pointer, so it does not keep the
  // Downloader alive.
  if (!_owner && !_lockPoll && !_stopped) {
    log("Another Korvel runs the downloads; this one takes over when it closes");
    std::weak_ptr<Downloader> weak = weak_from_this();
    _lockPoll = g_timeout_add_full(
        G_PRIORITY_DEFAULT, 1000,
        [](gpointer data) -> gboolean {
          auto self = static_cast<std::weak_ptr<Downloader>*>(data)->lock();
          if (!self || self->_stopped) return G_SOURCE_REMOVE;
          if (!self->tryLock()) return G_SOURCE_CONTINUE;
          self->_owner = true;
          // Cleared before the source ends itself, or shutdown() would later remove an id that is
          // no longer valid.
          self->_lockPoll = 0;
          spawn(takeOver(self));
          return G_SOURCE_REMOVE;
        },
        new std::weak_ptr<Downloader>(weak), [](gpointer data) { delete static_cast<std::weak_ptr<Downloader>*>(data); });
  }
  auto all = co_await _store->all();
  std::vector<TaskRecord> changed;
  for (auto& r : all) {
    // A crash leaves a task running; the bytes on disk say where it stood. Running in another
    // process is not a crash: that one's tasks are left to it.
    if (_owner && (r.status == TaskStatus::running || r.status == TaskStatus::waitingToRetry)) {
      int64_t part = sizeOf(r.filePath + ".part"), whole = sizeOf(r.filePath);
      // Covers a crash after the finished file was renamed but before its record was saved. With
      // 5000 bytes expected, no .part and a 5000-byte file mean complete; a .part of 3000 bytes
      // means the task is queued and continues from there. Requiring more than 0 bytes keeps an
      // empty placeholder from passing as the download.
      if (part < 0 && whole > 0 && (r.expectedFileSize < 0 || whole == r.expectedFileSize)) {
        r.status = TaskStatus::complete;
        r.progress = 1;
        r.expectedFileSize = whole;
      } else {
        r.status = TaskStatus::enqueued;
      }
      changed.push_back(r);
    }
    _order.push_back(r.task.taskId);
    if (r.status == TaskStatus::enqueued) _queue.push_back(r.task.taskId);
    _records[r.task.taskId] = r;
  }
  for (auto& r : changed) co_await _store->put(r);
}

// The path reserved at creation wins, because the final name may differ from the one asked for.
// Only a record without one has its path built from the folders and the file name.
std::string Downloader::filePath(const TaskRecord& record) const {
  if (!record.filePath.empty()) return record.filePath;
  std::string base = record.task.baseDirectory.empty() ? _options.baseDirectory : record.task.baseDirectory;
  gchar* p = record.task.directory.empty() ? g_build_filename(base.c_str(), record.task.filename.c_str(), nullptr)
                                           : g_build_filename(base.c_str(), record.task.directory.c_str(),
                                                              record.task.filename.c_str(), nullptr);
  std::string out = p;
  g_free(p);
  return out;
}

// Gives false when the id belongs to a task that has not ended, a paused one included. An ended
// task's id may be used again: its record is replaced and keeps its place in the order.
Task<bool> Downloader::enqueue(DownloadTask task) {
  co_await ensureLoaded();
  if (task.taskId.empty()) {
    gchar* uuid = g_uuid_string_random();
    task.taskId = uuid;
    g_free(uuid);
  }
  if (auto it = _records.find(task.taskId); it != _records.end() && active(it->second.status)) co_return false;
  task.filename = safeFileComponent(task.filename);
  // Each folder name on its own, so "../" cannot climb out of the base directory.
  std::string dir;
  gchar** parts = g_strsplit(task.directory.c_str(), "/", -1);
  for (gchar** p = parts; *p; ++p) {
    std::string part = safeFileComponent(*p, "");
    // Parts that come back empty are dropped, so no leading or doubled slash is built.
    if (!part.empty()) dir += (dir.empty() ? "" : "/") + part;
  }
  g_strfreev(parts);
  task.directory = dir;
  if (task.baseDirectory.empty()) task.baseDirectory = _options.baseDirectory;
  TaskRecord r;
  r.task = task;
  r.task.baseDirectory = task.baseDirectory;
  std::string folder = dir.empty() ? task.baseDirectory : task.baseDirectory + "/" + dir;
  std::string name = task.filename;
  // Touches the disk, so it runs on a worker; the lambda holds its own copies of the folder and
  // the name.
  r.filePath = co_await runOnWorker([folder, name] { return reserveFreePath(folder, name); });
  // The reserved path decides the name shown from now on, as it may not be the one asked for.
  gchar* base = g_path_get_basename(r.filePath.c_str());
  r.task.filename = base;
  g_free(base);
  r.status = TaskStatus::enqueued;
  bool known = _records.count(r.task.taskId) > 0;
  _records[r.task.taskId] = r;
  if (!known) _order.push_back(r.task.taskId);
  // Stored before it is queued, so the transfer does not start until the write has ended.
  co_await save(r);
  _queue.push_back(r.task.taskId);
  // The status is set already; this call is what tells the listeners about the new task.
  setStatus(_records[r.task.taskId], TaskStatus::enqueued);
  pump();
  co_return true;
}

// Either the task allows it from the start, or an earlier answer showed that the server takes
// range requests.
bool Downloader::pausable(const TaskRecord& record) const { return record.task.allowPause || record.resumable; }

Task<bool> Downloader::pause(std::string taskId) {
  co_await ensureLoaded();
  auto it = _records.find(taskId);
  if (it == _records.end() || !pausable(it->second)) co_return false;
  TaskRecord& r = it->second;
  if (auto a = _active.find(taskId); a != _active.end()) {
    // True here means that the pause was asked for. The status turns to paused later, when the
    // transfer has noticed the cancelled scope.
    a->second.stop = Active::Stop::pause;
    a->second.scope->cancel();
    co_return true;
  }
  if (r.status != TaskStatus::enqueued && r.status != TaskStatus::waitingToRetry) co_return false;
  std::erase(_queue, taskId);
  setStatus(r, TaskStatus::paused);
  co_await save(r);
  co_return true;
}

Task<bool> Downloader::resume(std::string taskId) {
  co_await ensureLoaded();
  auto it = _records.find(taskId);
  if (it == _records.end()) co_return false;
  TaskRecord& r = it->second;
  if (r.status != TaskStatus::paused && r.status != TaskStatus::failed && r.status != TaskStatus::canceled &&
      r.status != TaskStatus::notFound)
    co_return false;
  // A transfer may still be winding down; a second one would write to the same partial file.
  if (_active.count(taskId)) co_return false;
  // A paused task still has its placeholder. The other three lost theirs when they ended, so the
  // name is reserved again and may come out different.
  if (!r.filePath.empty() && r.status != TaskStatus::paused) {
    std::string path = r.filePath;
    try {
      std::string held = co_await runOnWorker([path] { return reclaimPath(path); });
      // Looked up again because the task may have been deleted or started during the wait.
      auto again = _records.find(taskId);
      if (again == _records.end() || _active.count(taskId)) co_return false;
      again->second.filePath = held;
      gchar* base = g_path_get_basename(held.c_str());
      again->second.task.filename = base;
      g_free(base);
    } catch (const std::exception& e) {
      log(std::string("Cannot hold the download's name again: ") + e.what());
      co_return false;
    }
  }
  r.exception.reset();
  setStatus(r, TaskStatus::enqueued);
  co_await save(r);
  _queue.push_back(taskId);
  pump();
  co_return true;
}

Task<bool> Downloader::cancel(std::string taskId) {
  co_await ensureLoaded();
  auto it = _records.find(taskId);
  if (it == _records.end() || !active(it->second.status)) co_return false;
  if (auto a = _active.find(taskId); a != _active.end()) {
    a->second.stop = Active::Stop::cancel;
    a->second.scope->cancel();
    co_return true;
  }
  // With no transfer to do it, the files are cleaned up and the status is set right here.
  std::erase(_queue, taskId);
  TaskRecord& r = it->second;
  g_remove((r.filePath + ".part").c_str());
  dropPlaceholder(r.filePath);
  setStatus(r, TaskStatus::canceled);
  co_await save(r);
  co_return true;
}

Task<void> Downloader::deleteRecord(std::string taskId) {
  co_await ensureLoaded();
  if (auto a = _active.find(taskId); a != _active.end()) {
    a->second.stop = Active::Stop::remove;
    a->second.scope->cancel();
    // Waits until the transfer has left _active and issued its last save, so that neither its
    // files nor its record come back after the removal below.
    Completion<> ended;
    a->second.ended.push_back(ended);
    auto awaiter = ended.operator co_await();
    co_await awaiter;
  }
  std::erase(_queue, taskId);
  auto it = _records.find(taskId);
  if (it != _records.end()) {
    // A copy, since the paths are still needed after the record is erased from the map.
    TaskRecord r = it->second;
    _records.erase(it);
    std::erase(_order, taskId);
    // A completed download keeps its file; only the record goes.
    if (!r.filePath.empty() && r.status != TaskStatus::complete) {
      g_remove((r.filePath + ".part").c_str());
      // The empty file that held the name is the task's own; anything with bytes is left alone.
      if (sizeOf(r.filePath) == 0) g_remove(r.filePath.c_str());
    }
    if (_notifier) _notifier->withdraw(taskId);
    _changes.emit(taskId);
  }
  co_await _store->remove(taskId);
}

Task<std::optional<TaskRecord>> Downloader::record(std::string taskId) {
  co_await ensureLoaded();
  auto it = _records.find(taskId);
  if (it == _records.end()) co_return std::nullopt;
  co_return it->second;
}

Task<std::vector<TaskRecord>> Downloader::records() {
  co_await ensureLoaded();
  std::vector<TaskRecord> out;
  for (auto& id : _order)
    if (auto it = _records.find(id); it != _records.end()) out.push_back(it->second);
  co_return out;
}

// put() takes the record by value, so what is written is the state at this call, and the caller's
// record may change while the write is under way.
Task<void> Downloader::save(const TaskRecord& record) { return _store->put(record); }

void Downloader::setStatus(TaskRecord& record, TaskStatus status) {
  record.status = status;
  if (status != TaskStatus::running) record.bytesPerSecond = 0;
  // The update and the id are copied out before anything is emitted, because a listener may change
  // or delete the record.
  TaskUpdate u;
  u.kind = TaskUpdate::Kind::status;
  u.task = record.task;
  u.status = status;
  u.progress = record.progress;
  notify(record);
  std::string id = record.task.taskId;
  _updates.emit(u);
  _changes.emit(id);
}

void Downloader::emitProgress(TaskRecord& record) {
  notify(record);
  std::string id = record.task.taskId;
  _changes.emit(id);
  // The listeners just called may have deleted the record, so it is looked up again. Updates go
  // only to tasks that asked for progress, while _changes is emitted for each of them.
  auto it = _records.find(id);
  if (it == _records.end() || it->second.task.updates == TaskUpdates::status) return;
  TaskUpdate u;
  u.kind = TaskUpdate::Kind::progress;
  u.task = it->second.task;
  u.status = it->second.status;
  u.progress = it->second.progress;
  _updates.emit(u);
}

void Downloader::notify(const TaskRecord& r) {
  if (!_notifier || !_notification.enabled) return;
  const std::string& name = r.task.filename;
  if (r.status == TaskStatus::running) {
    std::string body = replaceName(_notification.runningBody, name);
    // A percentage needs a known size. It is rounded down, so 0.999 shows as 99% and 100% appears
    // only when all bytes are there.
    if (_notification.progressBar && r.progress >= 0 && r.expectedFileSize > 0)
      body += "\n" + std::to_string(int(std::floor(r.progress * 100))) + "%";
    // Progress comes every moment; only the start and the end may sound.
    _notifier->show(r.task.taskId, _notification.runningTitle, body, false);
  } else if (r.status == TaskStatus::complete) {
    _notifier->show(r.task.taskId, _notification.completeTitle, replaceName(_notification.completeBody, name),
                    _notification.sound);
  } else if (r.status == TaskStatus::canceled) {
    _notifier->withdraw(r.task.taskId);
  }
}

// The one place that starts transfers. Call it after anything that fills the queue, frees a slot
// or raises the limit; calling it too often does no harm.
void Downloader::pump() {
  if (!_load.done() || _stopped || !_owner) return;
  while (_active.size() < _options.maxConcurrent && !_queue.empty()) {
    std::string id = _queue.front();
    _queue.pop_front();
    auto it = _records.find(id);
    // Queue entries can be out of date: the task may be gone, paused, or already running because
    // its id was queued twice.
    if (it == _records.end() || it->second.status != TaskStatus::enqueued || _active.count(id)) continue;
    // Entered before the spawn, because transfer() runs at once up to its first wait and looks its
    // entry up there. It also counts against the limit from this moment.
    _active.emplace(id, Active{});
    spawn(transfer(shared_from_this(), id));
  }
}

Task<void> Downloader::transfer(std::shared_ptr<Downloader> self, std::string taskId) {
  Active& act = self->_active.at(taskId);
  CancelScope::Token token = act.scope->token();
  // Finds the record afresh after each wait, since it may have been deleted meanwhile; null means
  // there is nothing left to update.
  auto current = [&]() -> TaskRecord* {
    auto it = self->_records.find(taskId);
    return it == self->_records.end() ? nullptr : &it->second;
  };
  {
    TaskRecord* r = current();
    r->exception.reset();
    self->setStatus(*r, TaskStatus::running);
    co_await self->save(*r);
  }
  SpeedMeter speed;
  unsigned withoutProgress = 0;
  int64_t bestHeld = 0;  // a retry counts as progress only when it got further than any before
  // Set once a transfer has thrown its bytes away over a range problem, so a server that keeps
  // refusing ranges cannot make it start over forever.
  bool restartedForRange = false;
  std::optional<TaskStatus> outcome;
  std::string failure;
  while (!outcome) {
    TaskRecord* r = current();
    if (!r) break;
    std::string url = r->task.url, finalPath = r->filePath, partPath = finalPath + ".part";
    // A missing partial file (-1) counts as 0 bytes held.
    int64_t have = std::max<int64_t>(0, sizeOf(partPath));
    // With no bytes held there is no version to match, and an old validator would make a fresh
    // answer look changed.
    if (have == 0) r->validator.clear();
    bool changedValidator = false, opened = false;
    gint64 lastSave = g_get_monotonic_time();

    FileTransferTarget target;
    target.path = partPath;
    target.resumeFrom = have;
    // Asks the server to continue only if the file is still the same version; otherwise HTTP has
    // it send the whole file with status 200.
    target.ifRange = have > 0 ? r->validator : "";
    target.progressIntervalMs = self->_options.progressIntervalMs;
    target.accept = [&](const DownloadStart& start) {
      TaskRecord* rec = current();
      if (!rec) return false;
      std::string etag = findHeader(start.headers, "ETag");
      std::string validator = !etag.empty() ? etag : findHeader(start.headers, "Last-Modified");
      // A partial answer must belong to the version already on disk: holding bytes of "v1" and
      // getting a 206 for "v2" would join two different files. When either side has no validator
      // there is nothing to compare, and the answer is accepted.
      if (start.status == 206 && !rec->validator.empty() && !validator.empty() && validator != rec->validator) {
        changedValidator = true;
        return false;
      }
      rec->validator = validator;
      rec->resumable = start.status == 206 || g_ascii_strcasecmp(findHeader(start.headers, "Accept-Ranges").c_str(), "bytes") == 0;
      rec->expectedFileSize = start.total;
      opened = true;
      return true;
    };
    // Already coalesced by the transfer; the records are written less often still.
    target.progress = [&](int64_t received, int64_t total) {
      TaskRecord* rec = current();
      if (!rec) return;
      // An unknown total gives 0. The cap keeps the value within range when more bytes arrive than
      // were announced.
      rec->progress = total > 0 ? std::min(1.0, double(received) / double(total)) : 0;
      rec->received = received;
      speed.add(g_get_monotonic_time(), received);
      rec->bytesPerSecond = speed.bytesPerSecond();
      self->emitProgress(*rec);
      gint64 now = g_get_monotonic_time();
      // The interval is in milliseconds and the clock in microseconds. These saves limit how old
      // the stored progress can be after a crash.
      if (now - lastSave >= gint64(self->_options.saveIntervalMs) * 1000) {
        lastSave = now;
        spawn(self->save(*rec));
      }
    };

    HttpRequest request;
    request.url = url;
    request.cancel = token;
    std::optional<FileTransferResult> result;
    std::string error;
    bool timedOut = false, cancelled = false, rangeMismatch = false;
    try {
      result = co_await transferToFile(std::move(request), self->_limits, std::move(target));
    } catch (const HttpError& e) {
      error = e.what();
      timedOut = e.timedOut();
      cancelled = e.cancelled() || token.cancelled();
      // The message text is what tells this error from other HTTP errors.
      rangeMismatch = error == kRangeMismatchMessage;
    } catch (const std::exception& e) {
      error = e.what();
      cancelled = token.cancelled();
    }
    if (result && !result->fileError.empty()) failure = result->fileError;
    r = current();
    if (!r) break;

    // Tested before the other results, because a cancelled request also ends with an error and
    // would otherwise be retried or reported as a failure. A pause keeps the partial file for the
    // resume; a cancel removes it.
    if (cancelled) {
      switch (self->_active.at(taskId).stop) {
        case Active::Stop::pause: outcome = TaskStatus::paused; break;
        case Active::Stop::cancel:
          g_remove(partPath.c_str());
          outcome = TaskStatus::canceled;
          break;
        default: goto ended;  // removal or shutdown: leave the record to them
      }
      break;
    }
    if (timedOut) {
      // Silence from the server ends the task at once and uses up no retries; the bytes held stay
      // for a later resume.
      outcome = TaskStatus::failed;
      failure = "No data received for " + std::to_string(self->_options.inactivityMs / 1000) + " seconds";
      break;
    }
    // A mismatch or a 416 starts again from zero once. A second 416 falls through and fails as an
    // HTTP error, and a second mismatch counts as an attempt without progress. A changed validator
    // needs no such limit: clearing it below means the next attempt has nothing to differ from.
    if (changedValidator || (rangeMismatch && !restartedForRange) ||
        (result && result->status == 416 && have > 0 && !restartedForRange)) {
      // What is held belongs to another version of the file, or cannot be continued.
      restartedForRange = true;
      g_remove(partPath.c_str());
      r->validator.clear();
      continue;
    }
    if (result && result->status != 200 && result->status != 206) {
      // 404 and 410 say that the file is gone, which is told apart from other HTTP failures.
      outcome = result->status == 404 || result->status == 410 ? TaskStatus::notFound : TaskStatus::failed;
      failure = "HTTP " + std::to_string(result->status) + (result->reason.empty() ? "" : " " + result->reason);
      break;
    }
    if (!failure.empty()) {  // the file could not be written
      outcome = TaskStatus::failed;
      break;
    }
    int64_t held = std::max<int64_t>(0, sizeOf(partPath));
    int64_t total = result ? result->total : r->expectedFileSize;
    // The size on disk must agree with the announced total before the file gets its final name:
    // 4200 of 5000 bytes goes on to a retry. When no total was given, the transfer's own word is
    // enough.
    if (result && result->complete && opened && (total < 0 || held == total)) {
      if (!moveOntoReservation(partPath, finalPath)) {
        outcome = TaskStatus::failed;
        failure = "Cannot rename the finished file";
        break;
      }
      r->expectedFileSize = held;
      r->progress = 1;
      outcome = TaskStatus::complete;
      break;
    }
    // The body stopped early: continue from what arrived while the server keeps giving more.
    withoutProgress = held > bestHeld ? 0 : withoutProgress + 1;
    bestHeld = std::max(bestHeld, held);
    // With a limit of 3, three attempts in a row that get no further are forgiven and the fourth
    // fails the task. An attempt that ends with more bytes than any before sets the count back to
    // 0.
    if (withoutProgress > self->_options.retriesWithoutProgress) {
      outcome = TaskStatus::failed;
      failure = error.empty() ? "The connection closed before the file was complete" : error;
      break;
    }
    self->setStatus(*r, TaskStatus::waitingToRetry);
    try {
      // Cancelling the scope ends the delay early. The exception is dropped because the token is
      // checked just below, where the reason is read.
      co_await sleep(self->_options.retryDelayMs, token);
    } catch (const OperationCancelled&) {
    }
    r = current();
    if (!r) break;
    if (token.cancelled()) {
      auto stop = self->_active.at(taskId).stop;
      if (stop == Active::Stop::pause) outcome = TaskStatus::paused;
      else if (stop == Active::Stop::cancel) {
        g_remove(partPath.c_str());
        outcome = TaskStatus::canceled;
      } else {
        goto ended;
      }
      break;
    }
    self->setStatus(*r, TaskStatus::running);
  }
// Reached with an outcome, or without one when the task is being removed, the app shuts down or
// the record is gone.
ended:
  {
    // Off the active list before the outcome is told, so a listener may resume or delete at once.
    auto node = self->_active.extract(taskId);
    if (TaskRecord* r = current()) {
      // Without an outcome the status stays as it was, which lets the next load() recognise an
      // interrupted transfer.
      if (outcome) {
        if (*outcome == TaskStatus::failed || *outcome == TaskStatus::notFound || *outcome == TaskStatus::canceled) {
          if (*outcome != TaskStatus::canceled) r->exception = failure;
          // Without its file the task holds no name: a resume reserves it again.
          std::string part = r->filePath + ".part";
          // Only an empty partial file goes. One with bytes stays, so a failed task can continue
          // from it when resumed.
          if (sizeOf(part) == 0) g_remove(part.c_str());
          dropPlaceholder(r->filePath);
        }
        self->setStatus(*r, *outcome);
      }
      // Issued before any later removal, so the worker's order keeps a deleted record deleted.
      spawn(self->save(*r));
    }
    // Lets a waiting deleteRecord() go on, now that the last save has been issued.
    for (auto& e : node.mapped().ended) e.complete();
  }
  // Gives the freed slot to the next task in the queue.
  self->pump();
}

}  // namespace korvel
