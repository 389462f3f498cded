/*
 * Keeps the page's copy of the download records current and runs the user's actions on them as
 * coroutines. A task change replaces one row when the task is listed and otherwise leads to a new
 * read of the whole list. The coroutines carry a watch on this object and test it after waiting,
 * before they touch any member.
 */
#include "app/features/downloads/download_page_state.h"

#include "platform/core/log.h"

namespace korvel {

DownloadPageState::DownloadPageState(std::shared_ptr<DownloadService> service, std::shared_ptr<FolderOpener> folders)
    : _service(std::move(service)), _folders(std::move(folders)) {}

DownloadPageState::~DownloadPageState() { stop(); }

void DownloadPageState::start() {
  _subscription = _service->signalTaskChanged().connect([this](const std::string& id) { handleTaskChange(id); });
  refreshDownloads();
}

void DownloadPageState::stop() {
  _subscription.disconnect();
  _scope.cancel();
}

// Each read takes a new number, which makes any earlier one still under way stale.
void DownloadPageState::refreshDownloads() { spawn(refresh(_alive.watch(), ++_generation)); }

Task<void> DownloadPageState::refresh(Alive::Watch watch, unsigned generation) {
  // A local share keeps the service alive across the wait even if this object is destroyed
  // meanwhile.
  auto service = _service;
  std::vector<TaskRecord> list;
  try {
    list = co_await service->getAllDownloads();
  } catch (const std::exception& e) {
    log(std::string("Failed to read downloads: ") + e.what());
    co_return;
  }
  // An older read that answers late would undo a newer one.
  if (!watch || generation != _generation) co_return;
  _records = std::move(list);
  _loading = false;
  _changed.emit();
}

void DownloadPageState::handleTaskChange(const std::string& id) {
  if (_loading) return;  // the read under way brings it
  for (size_t i = 0; i < _records.size(); ++i) {
    if (_records[i].task.taskId != id) continue;
    // The signal brings only an id, so the state is fetched from the service.
    auto now = _service->task(id);
    if (!now) return refreshDownloads();  // deleted
    _records[i] = std::move(*now);
    _rowChanged.emit(i);
    return;
  }
  if (_service->task(id)) refreshDownloads();  // started elsewhere: it shows at once
}

void DownloadPageState::showInFolder(const TaskRecord& record) {
  if (_folders) spawn(reveal(_alive.watch(), filePath(record)));
}

Task<void> DownloadPageState::reveal(Alive::Watch watch, std::string path) {
  auto folders = _folders;
  try {
    co_await folders->showInFolder(path);
  } catch (const std::exception& e) {
    if (watch) _message.emit(std::string("Could not open the folder: ") + e.what());
  }
}

void DownloadPageState::pause(const TaskRecord& record) { spawn(control(_alive.watch(), record, 0)); }
void DownloadPageState::resume(const TaskRecord& record) { spawn(control(_alive.watch(), record, 1)); }
void DownloadPageState::remove(const TaskRecord& record) { spawn(control(_alive.watch(), record, 2)); }

// The action is 0 for pause, 1 for resume and 2 for delete. The record is taken by value because
// the caller's reference may be gone before the work ends. Only a refusal becomes a message; other
// exceptions leave the coroutine.
Task<void> DownloadPageState::control(Alive::Watch watch, TaskRecord record, int action) {
  auto service = _service;
  try {
    if (action == 0) co_await service->pauseDownload(record.task);
    else if (action == 1) co_await service->resumeDownload(record.task);
    else co_await service->deleteDownload(record.task.taskId);
  } catch (const DownloadRefused& e) {
    if (watch) _message.emit(e.what());
    co_return;
  }
  // Only a deletion changes which rows exist, so only it reads the list again.
  if (watch && action == 2) refreshDownloads();
}

}  // namespace korvel
