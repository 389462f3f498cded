#pragma once
// The downloader's unit of work and what it keeps about each one.
#include <cstdint>
#include <optional>
#include <string>

namespace korvel {

// In the order the statuses are declared; stored as these numbers, so only append.
enum class TaskStatus { enqueued, running, complete, notFound, failed, canceled, waitingToRetry, paused };

// "TaskStatus.enqueued", ...
std::string taskStatusText(TaskStatus status);

enum class TaskUpdates { status, progress, statusAndProgress };

struct DownloadTask {
  std::string taskId;         // empty: the downloader makes one
  std::string url;
  std::string filename;       // wanted name; reduced to one safe path component
  std::string directory;      // below the base directory; "" is the base directory itself
  std::string baseDirectory;  // empty: the downloader's default (the documents directory)
  std::string displayName;
  TaskUpdates updates = TaskUpdates::status;
  bool allowPause = false;
};

struct TaskRecord {
  DownloadTask task;
  TaskStatus status = TaskStatus::enqueued;
  double progress = 0;         // 0..1; negative for a special state
  int64_t expectedFileSize = -1;
  std::optional<std::string> exception;  // the failure's description
  std::string filePath;        // where the finished file is (reserved when the task was created)
  std::string validator;       // ETag or Last-Modified of the bytes held
  bool resumable = false;      // the server honoured a range request
  // Not stored: what the running transfer measures.
  int64_t received = -1;       // bytes held, offset included (-1 before the first byte)
  double bytesPerSecond = 0;   // over the last few seconds; 0 when not running
};

struct TaskUpdate {
  enum class Kind { status, progress };
  Kind kind = Kind::status;
  DownloadTask task;
  TaskStatus status = TaskStatus::enqueued;
  double progress = 0;
};

}  // namespace korvel
