#pragma once
// The "Add New Download" dialog's state: the URL checked with a HEAD request, what the server
// says about the file, the display name, and the start of the download.
#include <sigc++/sigc++.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/features/downloads/download_service.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"

namespace korvel {

class HttpClient;

struct DownloadFileInfo {
  std::string size, type, filename;
};

class DownloadDialogState {
 public:
  DownloadDialogState(std::shared_ptr<DownloadService> service, HttpClient& http);
  ~DownloadDialogState();

  const std::string& url() const { return _url; }
  // Every edit forgets the file information, so the URL must be checked again.
  void setUrl(std::string url);
  const std::string& displayName() const { return _displayName; }
  void setDisplayName(std::string name) { _displayName = std::move(name); }

  bool validating() const { return _validating; }
  const std::optional<std::string>& error() const { return _error; }
  const std::optional<DownloadFileInfo>& fileInfo() const { return _info; }

  // Checks the URL (nothing happens when it is empty).
  void validateUrl();
  Task<void> validate();
  // The form's field errors: "Please enter a URL", "Please enter a name"; empty when valid.
  std::map<std::string, std::string> formErrors() const;
  // Enqueues the download when the form is valid; `closed` fires once it was accepted.
  void startDownload();
  Task<bool> start();
  // The file name the download is saved under.
  std::string targetFileName() const;

  sigc::signal<void()>& signalChanged() { return _changed; }
  sigc::signal<void()>& signalStarted() { return _started; }

 private:
  std::shared_ptr<DownloadService> _service;
  HttpClient& _http;
  std::string _url, _displayName;
  bool _validating = false;
  std::optional<std::string> _error;
  std::optional<DownloadFileInfo> _info;
  unsigned _check = 0;
  sigc::signal<void()> _changed, _started;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
