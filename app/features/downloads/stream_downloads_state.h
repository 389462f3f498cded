#pragma once
// What a stream list knows of its streams' downloads: the progress and failure of each task
// (keyed by the hash of the stream's URL), and the start, stop and delete of one.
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

  // Reads every record, then follows the status updates.
  void start();
  void stop();

  static std::string taskIdFor(const std::string& url);
  // "{item name}" with the extension the URL's file name gives, ".mp4" otherwise.
  static std::string fileNameFor(const std::string& itemName, const std::string& url);

  std::optional<double> progress(const std::string& taskId) const;
  std::optional<std::string> error(const std::string& taskId) const;

  void download(const std::string& url, const std::string& itemName);
  // Pauses the task (the server must be able to continue it later).
  void stopDownload(const std::string& taskId);
  // Deletes the task; the download button shows again.
  void remove(const std::string& taskId);

  sigc::signal<void(const std::string&)>& signalChanged() { return _changed; }
  // The download was accepted: the list shows "Download started".
  sigc::signal<void()>& signalStarted() { return _started; }
  sigc::signal<void(std::string)>& signalMessage() { return _message; }

 private:
  Task<void> load(Alive::Watch watch);
  Task<void> follow(Alive::Watch watch, std::string taskId);
  Task<void> run(Alive::Watch watch, int action, std::string taskId, std::string url, std::string name);
  void apply(const std::string& taskId, const std::optional<TaskRecord>& record);

  std::shared_ptr<DownloadService> _service;
  std::map<std::string, double> _progress;
  std::map<std::string, std::string> _errors;
  sigc::connection _subscription;
  sigc::signal<void(const std::string&)> _changed;
  sigc::signal<void()> _started;
  sigc::signal<void(std::string)> _message;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
