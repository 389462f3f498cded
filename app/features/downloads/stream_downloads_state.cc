/*
 * Connects the buttons of stream rows to the download service and passes the service's task
 * changes back to the rows. The four user actions each spawn run(), which ends in a started
 * signal, a message for a refusal, or a log line. Reads go straight to the service, so no second
 * copy of a task's state is kept here. Coroutines check their watch before they emit, since this
 * object may be gone by then.
 */
#include "app/features/downloads/stream_downloads_state.h"

#include "platform/core/log.h"
#include "platform/downloads/file_names.h"
#include "platform/downloads/task_id.h"

namespace korvel {

StreamDownloadsState::StreamDownloadsState(std::shared_ptr<DownloadService> service) : _service(std::move(service)) {}

StreamDownloadsState::~StreamDownloadsState() { stop(); }

std::string StreamDownloadsState::taskIdFor(const std::string& url) { return calculateHash(url); }

std::string StreamDownloadsState::fileNameFor(const std::string& itemName, const std::string& url) {
  return nameWithExtension(itemName, urlFileName(url), "");
}

void StreamDownloadsState::start() {
  _subscription = _service->signalTaskChanged().connect([this](const std::string& id) { _changed.emit(id); });
  // The records may still be loading: every row looks again once they are in.
  auto watch = _alive.watch();
  auto service = _service;
  // The coroutine takes its values as parameters, not captures: captures live in the temporary
  // lambda, which is destroyed while the coroutine may still be suspended.
  spawn([](Alive::Watch watch, std::shared_ptr<DownloadService> service, StreamDownloadsState* self) -> Task<void> {
    try {
      co_await service->ready();
    } catch (const std::exception& e) {
      log(std::string("Failed to read downloads: ") + e.what());
      co_return;
    }
    // An empty id names no single task and tells listeners to look again whatever task they show.
    if (watch) self->_changed.emit("");
  }(watch, service, this));
}

void StreamDownloadsState::stop() {
  _subscription.disconnect();
  _scope.cancel();
}

std::optional<TaskRecord> StreamDownloadsState::task(const std::string& id) const { return _service->task(id); }

std::optional<double> StreamDownloadsState::progress(const std::string& id) const {
  auto r = task(id);
  if (!r) return std::nullopt;
  // A complete task counts as full whatever progress was last recorded; otherwise the value is
  // clamped, so -1 reads as 0.
  return r->status == TaskStatus::complete ? 1.0 : std::clamp(r->progress, 0.0, 1.0);
}

std::optional<std::string> StreamDownloadsState::error(const std::string& id) const {
  auto r = task(id);
  if (r && (r->status == TaskStatus::failed || r->status == TaskStatus::notFound))
    return r->exception.value_or("unknown error");
  return std::nullopt;
}

void StreamDownloadsState::download(const std::string& url, const std::string& itemName) {
  // The action numbers for run() are 0 start, 1 pause, 2 delete and 3 resume.
  spawn(run(_alive.watch(), 0, taskIdFor(url), url, itemName));
}
void StreamDownloadsState::stopDownload(const std::string& id) { spawn(run(_alive.watch(), 1, id, "", "")); }
void StreamDownloadsState::resumeDownload(const std::string& id) { spawn(run(_alive.watch(), 3, id, "", "")); }
void StreamDownloadsState::remove(const std::string& id) { spawn(run(_alive.watch(), 2, id, "", "")); }

Task<void> StreamDownloadsState::run(Alive::Watch watch, int action, std::string id, std::string url, std::string name) {
  // This copy keeps the service alive across the awaits, even if this object goes first.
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
      if (watch) _started.emit();
    } else if (action == 1 || action == 3) {
      // Pausing and resuming need the stored task, not just its id. If no record is found, nothing
      // happens and nothing is reported.
      auto r = co_await service->getById(id);
      if (r && action == 1) co_await service->pauseDownload(r->task);
      if (r && action == 3) co_await service->resumeDownload(r->task);
    } else {
      co_await service->deleteDownload(id);
    }
  } catch (const DownloadRefused& e) {
    if (watch) _message.emit(e.what());
  } catch (const std::exception& e) {
    // A failed start shows nothing: the button stays.
    log(std::string("Download failed: ") + e.what());
  }
}

}  // namespace korvel
