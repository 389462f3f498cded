#pragma once
// A stream list's view of its streams' downloads (each task keyed by the hash of the stream's
// URL): the task's state as the download service holds it, and the start, stop, resume and
// delete of one.
#include <sigc++/sigc++.h>

#include <map>
#include <memory>
#include <string>

#include "app/features/downloads/download_service.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"

namespace korvel {

class StreamDownloadsState {
 public:
  explicit StreamDownloadsState(std::shared_ptr<DownloadService> service);
  ~StreamDownloadsState();

  // Follows the service's task changes.
  void start();
  void stop();

  static std::string taskIdFor(const std::string& url);
  // "{item name}" with the extension the URL's file name gives, ".mp4" otherwise.
  static std::string fileNameFor(const std::string& itemName, const std::string& url);

  // What the downloads tab shows for the same task; none when the stream has no task.
  std::optional<TaskRecord> task(const std::string& taskId) const;
  std::optional<double> progress(const std::string& taskId) const;
  std::optional<std::string> error(const std::string& taskId) const;

  void download(const std::string& url, const std::string& itemName);
  // Pauses the task (the server must be able to continue it later).
  void stopDownload(const std::string& taskId);
  void resumeDownload(const std::string& taskId);
  // Deletes the task; the download button shows again.
  void remove(const std::string& taskId);

  sigc::signal<void(const std::string&)>& signalChanged() { return _changed; }
  // The download was accepted: the list shows "Download started".
  sigc::signal<void()>& signalStarted() { return _started; }
  sigc::signal<void(std::string)>& signalMessage() { return _message; }

 private:
  Task<void> run(Alive::Watch watch, int action, std::string taskId, std::string url, std::string name);

  std::shared_ptr<DownloadService> _service;
  sigc::connection _subscription;
  sigc::signal<void(const std::string&)> _changed;
  sigc::signal<void()> _started;
  sigc::signal<void(std::string)> _message;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
