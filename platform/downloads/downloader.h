#pragma once
// The background file downloader: tasks kept in their own SQLite file, transfers on their own
// threads into "{file}.part", renamed to the file only when the body ended cleanly with the
// byte count the server announced. Resumes with Range + If-Range; a stalled transfer fails
// resumably after the inactivity limit; dropped connections are picked up where they stopped
// while they keep making progress. Tasks left running by a crash resume at the next start.
// One process at a time runs the transfers of a records file (it holds "{records}.lock"): a second
// program on the same records shows them but leaves every transfer to the first, and takes over
// (reading the records afresh) once the first has let go.
#include <sigc++/sigc++.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/cancel_scope.h"
#include "platform/core/completion.h"
#include "platform/core/run_once.h"
#include "platform/core/task.h"
#include "platform/downloads/download_notifier.h"
#include "platform/downloads/download_task.h"
#include "platform/http/http_client.h"

namespace korvel {

class DownloadStore;

struct DownloaderOptions {
  std::string databasePath;   // empty: "downloads.sqlite" under the user data dir's "korvel"
  std::string baseDirectory;  // empty: the documents directory
  unsigned maxConcurrent = 3;
  unsigned connectMs = 15000;
  unsigned inactivityMs = 30000;
  unsigned progressIntervalMs = 250;  // updates, notifications
  unsigned saveIntervalMs = 1000;     // progress written to the records
  unsigned retryDelayMs = 1000;
  unsigned retriesWithoutProgress = 3;  // a dropped transfer is retried while it moves on
};

class Downloader : public std::enable_shared_from_this<Downloader> {
 public:
  static std::shared_ptr<Downloader> create(DownloaderOptions options = {});
  ~Downloader();
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  // Loads the records, reconciles what a crash left running and starts the queue. Every other
  // operation awaits it first.
  Task<void> trackTasks();
  // Enqueues a new task (reserving a free file name). False when a task of that id is still
  // active (enqueued, running, waiting or paused).
  Task<bool> enqueue(DownloadTask task);
  // False when the task is not running or its server gives no way to continue later.
  Task<bool> pause(std::string taskId);
  // False when the task is not paused, failed or canceled.
  Task<bool> resume(std::string taskId);
  Task<bool> cancel(std::string taskId);
  // Stops a transfer first, then removes the record and the task's own partial file; a finished
  // file stays on disk.
  Task<void> deleteRecord(std::string taskId);
  Task<std::optional<TaskRecord>> record(std::string taskId);
  Task<std::vector<TaskRecord>> records();
  // The task as it stands now, without waiting (null before the records are loaded or for an
  // unknown id). Valid until the next turn of the main loop.
  const TaskRecord* find(const std::string& taskId) const;

  // Where the task's file is (its reserved path; base directory, directory, file name before it
  // has one).
  std::string filePath(const TaskRecord& record) const;
  const DownloaderOptions& options() const { return _options; }
  // Whether this downloader runs the transfers (no other process holds the records).
  bool runsTransfers() const { return _owner; }
  void setMaxConcurrent(unsigned n);

  // Status and progress updates, on the main loop.
  sigc::signal<void(const TaskUpdate&)>& updates() { return _updates; }
  // Every change of a task (status, progress, speed) whatever its `updates` asks for, and its
  // removal (the id of a record that is gone), on the main loop.
  sigc::signal<void(const std::string&)>& changes() { return _changes; }

  void configureNotification(std::shared_ptr<DownloadNotifier> notifier, DownloadNotificationConfig config);
  // Replaces what the notifications say and whether they show, keeping the notifier.
  void setNotificationConfig(DownloadNotificationConfig config);
  const DownloadNotificationConfig& notificationConfig() const { return _notification; }

  // Stops every transfer, leaving the records as they are (a later start resumes them).
  void shutdown();

 private:
  struct Active {
    enum class Stop { none, pause, cancel, remove, shutdown };
    std::unique_ptr<CancelScope> scope = std::make_unique<CancelScope>();
    Stop stop = Stop::none;
    std::vector<Completion<>> ended;
  };

  explicit Downloader(DownloaderOptions options);
  Task<void> ensureLoaded();
  Task<void> load();
  bool tryLock();
  static Task<void> takeOver(std::shared_ptr<Downloader> self);
  void pump();
  static Task<void> transfer(std::shared_ptr<Downloader> self, std::string taskId);
  Task<void> save(const TaskRecord& record);
  void setStatus(TaskRecord& record, TaskStatus status);
  void emitProgress(TaskRecord& record);
  void notify(const TaskRecord& record);
  bool pausable(const TaskRecord& record) const;

  DownloaderOptions _options;
  std::unique_ptr<DownloadStore> _store;
  HttpLimits _limits;
  std::vector<std::string> _order;  // task ids in creation order
  std::map<std::string, TaskRecord> _records;
  std::deque<std::string> _queue;
  std::map<std::string, Active> _active;
  RunOnce _load;
  bool _stopped = false;
  int _lockFd = -1;
  bool _owner = false;
  guint _lockPoll = 0;
  std::optional<std::string> _loadError;
  sigc::signal<void(const TaskUpdate&)> _updates;
  sigc::signal<void(const std::string&)> _changes;
  std::shared_ptr<DownloadNotifier> _notifier;
  DownloadNotificationConfig _notification;
};

}  // namespace korvel
