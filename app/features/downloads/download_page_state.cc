/*
 * Keeps the page's list in step with the downloader by reading the whole list again rather than
 * patching single records. start() subscribes and begins the first read; an update for a listed
 * task, or a completed delete, begins another. Reads and controls run as spawned coroutines that
 * hold their own service pointer and test the watch before they touch the object again.
 */
#include "app/features/downloads/download_page_state.h"

#include "platform/core/log.h"

namespace korvel {

DownloadPageState::DownloadPageState(std::shared_ptr<DownloadService> service) : _service(std::move(service)) {}

DownloadPageState::~DownloadPageState() { stop(); }

void DownloadPageState::start() {
  _subscription = _service->updates().connect([this](const TaskUpdate& u) { handleTaskUpdate(u); });
  refreshDownloads();
}

void DownloadPageState::stop() {
  _subscription.disconnect();
  _scope.cancel();
}

// The number goes up before the read begins: a read started as 3 finds _generation at 4 once
// another refresh was requested, and drops its list.
void DownloadPageState::refreshDownloads() { spawn(refresh(_alive.watch(), ++_generation)); }

Task<void> DownloadPageState::refresh(Alive::Watch watch, unsigned generation) {
  auto service = _service;
  std::vector<TaskRecord> list;
  try {
    list = co_await service->getAllDownloads();
  } catch (const std::exception& e) {
    // A failed read leaves the records and the loading flag as they were and emits nothing.
    log(std::string("Failed to read downloads: ") + e.what());
    co_return;
  }
  // An older read that answers late would undo a newer one.
  if (!watch || generation != _generation) co_return;
  _records = std::move(list);
  _loading = false;
  _changed.emit();
}

void DownloadPageState::handleTaskUpdate(const TaskUpdate& update) {
  // One match is enough, since the reread replaces the whole list; returning at once also avoids
  // using r after that.
  for (const auto& r : _records)
    if (r.task.taskId == update.task.taskId) return refreshDownloads();
}

void DownloadPageState::pause(const TaskRecord& record) { spawn(control(_alive.watch(), record, 0)); }
void DownloadPageState::resume(const TaskRecord& record) { spawn(control(_alive.watch(), record, 1)); }
void DownloadPageState::remove(const TaskRecord& record) { spawn(control(_alive.watch(), record, 2)); }

// Actions are 0 for pause, 1 for resume and 2 for delete. The record is taken by value because a
// refresh may replace the list it came from while this waits.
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
  if (watch && action == 2) refreshDownloads();
}

}  // namespace korvel
