#pragma once
// The program's one point of contact with the background downloader: the stream list and the
// downloads page start, control and follow downloads through it; the root screen initialises it
// at start and disposes it at the end.
#include <sigc++/sigc++.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend/auth_store.h"
#include "platform/core/run_once.h"
#include "platform/core/task.h"
#include "platform/downloads/downloader.h"

namespace korvel {

// A pause the server cannot honour, and other refusals of the downloader.
class DownloadRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DownloadService {
 public:
  // The process's service, made on first use with the downloader's defaults.
  static std::shared_ptr<DownloadService> instance();
  // Tests and start-up put their own in place.
  static void setInstance(std::shared_ptr<DownloadService> service);

  explicit DownloadService(std::shared_ptr<Downloader> downloader);
  ~DownloadService();

  // Turns tracking on and forwards every update to `updates`; hands the notification settings
  // over. Every operation below awaits it.
  Task<void> initialize(std::shared_ptr<DownloadNotifier> notifier = nullptr);
  Task<void> startDownload(DownloadTask task);
  Task<void> pauseDownload(DownloadTask task);
  Task<void> resumeDownload(DownloadTask task);
  // Stops the transfer, then removes the record and the partial file; a finished file stays.
  Task<void> deleteDownload(std::string taskId);
  Task<std::optional<TaskRecord>> getById(std::string taskId);
  Task<std::vector<TaskRecord>> getAllDownloads();
  // Listeners see only updates after they subscribed.
  sigc::signal<void(const TaskUpdate&)>& updates() { return _updates; }
  // The one state of a task every screen shows: as the downloader holds it now, whatever the
  // task's own `updates` asks for (none before tracking is on, or for an unknown id).
  std::optional<TaskRecord> task(const std::string& taskId) const;
  // Any change of a task's state (status, progress, speed), or its removal.
  sigc::signal<void(const std::string&)>& signalTaskChanged() { return _taskChanged; }
  // Whether download notifications show, and with their sound.
  void setNotifications(bool enabled, bool sound);
  // From now on the notifications follow the signed-in user's "Notifications" settings
  // (config.notifications.push and .sound), as the session's record holds them.
  void followPreferences(AuthStore& session);
  // Where the task's file is.
  std::string filePath(const TaskRecord& record) const { return _downloader->filePath(record); }
  const std::shared_ptr<Downloader>& downloader() const { return _downloader; }
  void dispose();
  // Completes once tracking is on (the dialog enqueues with the downloader directly after it).
  Task<void> ready();

 private:

  std::shared_ptr<Downloader> _downloader;
  sigc::signal<void(const TaskUpdate&)> _updates;
  sigc::signal<void(const std::string&)> _taskChanged;
  sigc::connection _subscription, _changes;
  std::optional<AuthStore::Subscription> _preferences;
  RunOnce _ready;
  bool _disposed = false;
};

}  // namespace korvel
