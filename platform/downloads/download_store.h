#pragma once
// The downloader's task records in their own SQLite file (not the preferences store, which
// sign-out clears), written through one SQL worker so they survive a crash.
#include <memory>
#include <string>
#include <vector>

#include "platform/core/task.h"
#include "platform/downloads/download_task.h"

namespace korvel {

class SqlWorker;

class DownloadStore {
 public:
  explicit DownloadStore(std::string path);
  ~DownloadStore();

  Task<std::vector<TaskRecord>> all();  // in creation order
  Task<void> put(TaskRecord record);
  Task<void> remove(std::string taskId);

 private:
  std::unique_ptr<SqlWorker> _worker;
};

}  // namespace korvel
