/*
 * Mirrors the downloader's records in two maps keyed by task id, one for progress and one for
 * failure texts, and announces changes by id. load() fills them at the start, and a status update
 * makes follow() read that one record again; both store through apply(). Starting, pausing and
 * deleting share run(), which reports refusals as messages and logs other failures. An entry in
 * the progress map is what marks a stream as having a task.
 */
#include "app/features/downloads/stream_downloads_state.h"

#include "platform/core/log.h"
#include "platform/downloads/file_names.h"
#include "platform/downloads/task_id.h"

namespace korvel {

StreamDownloadsState::StreamDownloadsState(std::shared_ptr<DownloadService> service) : _service(std::move(service)) {}

StreamDownloadsState::~StreamDownloadsState() { stop(); }

// The same URL gives the same id each time, so a list can find a stream's task without keeping a
// table of its own.
std::string StreamDownloadsState::taskIdFor(const std::string& url) { return calculateHash(url); }

std::string StreamDownloadsState::fileNameFor(const std::string& itemName, const std::string& url) {
  return nameWithExtension(itemName, urlFileName(url), "");
}

void StreamDownloadsState::start() {
  // Subscribing before the read means a status change during load() is still followed.
  _subscription = _service->updates().connect([this](const TaskUpdate& u) {
    // The id is passed by value, since u may be gone when the coroutine resumes.
    if (u.kind == TaskUpdate::Kind::status) spawn(follow(_alive.watch(), u.task.taskId));
  });
  spawn(load(_alive.watch()));
}

void StreamDownloadsState::stop() {
  _subscription.disconnect();
  _scope.cancel();
}

std::optional<double> StreamDownloadsState::progress(const std::string& id) const {
  auto it = _progress.find(id);
  // Empty means the stream has no task, which differs from 0, a task without progress.
  if (it == _progress.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> StreamDownloadsState::error(const std::string& id) const {
  auto it = _errors.find(id);
  if (it == _errors.end()) return std::nullopt;
  return it->second;
}

void StreamDownloadsState::apply(const std::string& id, const std::optional<TaskRecord>& r) {
  // Negative progress is stored as 0: -1 becomes 0, while 0.4 stays 0.4.
  _progress[id] = r ? std::max(0.0, r->progress) : 0;
  // A failure text lasts only while the record is failed or not found; when a restarted task
  // reports another status, its old text is erased.
  if (r && r->exception && (r->status == TaskStatus::failed || r->status == TaskStatus::notFound)) _errors[id] = *r->exception;
  else _errors.erase(id);
  // Emitted after both maps are set, so a listener that reads progress() and error() gets a
  // matching pair.
  _changed.emit(id);
}

Task<void> StreamDownloadsState::load(Alive::Watch watch) {
  auto service = _service;
  std::vector<TaskRecord> all;
  try {
    all = co_await service->getAllDownloads();
  } catch (const std::exception& e) {
    log(std::string("Failed to read downloads: ") + e.what());
    co_return;
  }
  if (!watch) co_return;
  for (const auto& r : all) apply(r.task.taskId, r);
}

Task<void> StreamDownloadsState::follow(Alive::Watch watch, std::string id) {
  auto service = _service;
  std::optional<TaskRecord> r;
  try {
    r = co_await service->getById(id);
  } catch (const std::exception&) {
    // A failed read keeps the values already shown.
    co_return;
  }
  if (!watch) co_return;
  apply(id, r);
}

void StreamDownloadsState::download(const std::string& url, const std::string& itemName) {
  spawn(run(_alive.watch(), 0, taskIdFor(url), url, itemName));
}
void StreamDownloadsState::stopDownload(const std::string& id) { spawn(run(_alive.watch(), 1, id, "", "")); }
void StreamDownloadsState::remove(const std::string& id) { spawn(run(_alive.watch(), 2, id, "", "")); }

// Actions are 0 for start, 1 for pause and 2 for delete; url and name matter only to a start.
Task<void> StreamDownloadsState::run(Alive::Watch watch, int action, std::string id, std::string url, std::string name) {
  auto service = _service;
  try {
    if (action == 0) {
      DownloadTask task;
      task.taskId = id;
      task.url = url;
      task.filename = fileNameFor(name, url);
      // Pausable once the server shows it can continue a transfer (it honours Range).
      task.allowPause = false;
      co_await service->startDownload(task);
      // A refused start throws in the line above, so this signal means the downloader accepted the
      // task.
      if (watch) _started.emit();
    } else if (action == 1) {
      // Pausing takes a whole task while the caller has only the id, so the record is read first;
      // an unknown id does nothing.
      auto r = co_await service->getById(id);
      if (r) co_await service->pauseDownload(r->task);
    } else {
      co_await service->deleteDownload(id);
      if (!watch) co_return;
      // Both entries go before the signal, so that a listener finds no progress and offers the
      // download again.
      _progress.erase(id);
      _errors.erase(id);
      _changed.emit(id);
    }
  } catch (const DownloadRefused& e) {
    if (watch) _message.emit(e.what());
  } catch (const std::exception& e) {
    // A failed start shows nothing: the button stays.
    log(std::string("Download failed: ") + e.what());
  }
}

}  // namespace korvel
