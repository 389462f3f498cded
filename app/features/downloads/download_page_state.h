#pragma once
// The downloads page's state: every record the downloader keeps, each one as the download service
// holds it now (status, progress, speed), and the controls of each.
#include <sigc++/sigc++.h>

#include <memory>
#include <string>
#include <vector>

#include "app/features/downloads/download_service.h"
#include "app/features/downloads/folder_opener.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"

namespace korvel {

class DownloadPageState {
 public:
  explicit DownloadPageState(std::shared_ptr<DownloadService> service, std::shared_ptr<FolderOpener> folders = nullptr);
  ~DownloadPageState();
  DownloadPageState(const DownloadPageState&) = delete;
  DownloadPageState& operator=(const DownloadPageState&) = delete;

  // Subscribes to the updates, then reads the list.
  void start();
  void stop();

  bool loading() const { return _loading; }
  const std::vector<TaskRecord>& records() const { return _records; }

  // Only the newest of overlapping refreshes is applied.
  void refreshDownloads();
  // A task's new state: its row changes in place; a task not listed yet reads the list again.
  void handleTaskChange(const std::string& taskId);

  void pause(const TaskRecord& record);
  void resume(const TaskRecord& record);
  // Deletes, then refreshes.
  void remove(const TaskRecord& record);
  std::string filePath(const TaskRecord& record) const { return _service->filePath(record); }
  bool canShowInFolder() const { return _folders != nullptr; }
  void showInFolder(const TaskRecord& record);

  // The list itself changed (tasks came or went).
  sigc::signal<void()>& signalChanged() { return _changed; }
  // The record at this index has a new state.
  sigc::signal<void(size_t)>& signalRowChanged() { return _rowChanged; }
  // A control the downloader refused (a pause the server cannot honour).
  sigc::signal<void(std::string)>& signalMessage() { return _message; }

 private:
  Task<void> refresh(Alive::Watch watch, unsigned generation);
  Task<void> control(Alive::Watch watch, TaskRecord record, int action);
  Task<void> reveal(Alive::Watch watch, std::string path);

  std::shared_ptr<DownloadService> _service;
  std::shared_ptr<FolderOpener> _folders;
  std::vector<TaskRecord> _records;
  bool _loading = true;
  unsigned _generation = 0;
  sigc::connection _subscription;
  sigc::signal<void()> _changed;
  sigc::signal<void(size_t)> _rowChanged;
  sigc::signal<void(std::string)> _message;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
