/*
 * Holds the form of the download dialog and runs its two asynchronous steps. validate() sends a
 * HEAD request and publishes either the file information or an error, and start() builds a task
 * from that information and enqueues it. start() refuses to run without file information, so a
 * successful check has to come first. Views listen to signalChanged() and read the results through
 * the getters.
 */
#include "app/features/downloads/download_dialog_state.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>

#include "app/features/downloads/download_format.h"
#include "platform/downloads/file_names.h"
#include "platform/http/http_client.h"
#include "platform/http/web_url.h"

namespace korvel {

namespace {
// A failure raised with a message reads "Exception: " and the message.
struct CheckFailed : std::runtime_error {
  // validate() puts its own prefix in front, so a malformed address ends up as "Invalid URL:
  // Exception: Invalid URL".
  explicit CheckFailed(const std::string& m) : std::runtime_error("Exception: " + m) {}
};
}  // namespace

DownloadDialogState::DownloadDialogState(std::shared_ptr<DownloadService> service, HttpClient& http)
    : _service(std::move(service)), _http(http) {}

DownloadDialogState::~DownloadDialogState() { _scope.cancel(); }

void DownloadDialogState::setUrl(std::string url) {
  // Setting the same text again keeps the file information, so no new check is needed.
  if (url == _url) return;
  _url = std::move(url);
  if (_info) {
    _info.reset();
    _changed.emit();
  }
}

void DownloadDialogState::validateUrl() {
  if (_url.empty()) return;
  spawn(validate());
}

Task<void> DownloadDialogState::validate() {
  if (_url.empty()) co_return;
  auto watch = _alive.watch();
  // Numbers the checks so that only the latest one publishes. If check 2 starts while check 1 is
  // waiting, _check is 2 and the result of check 1 is dropped.
  unsigned check = ++_check;
  // The copy keeps the request and the file name derived from it on the same address if the field
  // is edited meanwhile.
  std::string url = _url;
  _validating = true;
  _error.reset();
  _info.reset();
  _changed.emit();
  std::optional<DownloadFileInfo> info;
  std::optional<std::string> error;
  try {
    if (!isWebUrl(url)) throw CheckFailed("Invalid URL");
    auto res = co_await _http.head(url, {}, _scope.token());
    if (res.status != 200) throw CheckFailed("Could not access file");
    DownloadFileInfo i;
    std::string length = res.header("content-length");
    if (length.empty()) {
      i.size = "Unknown size";
    } else {
      char* end = nullptr;
      errno = 0;
      long long n = std::strtoll(length.c_str(), &end, 10);
      // Rejects trailing characters such as the "a" in "12a", values too large for long long, and
      // negative lengths.
      if (*end || errno || n < 0) throw std::runtime_error("FormatException: Invalid number (at character 1) " + length);
      i.size = formatFileSize(n);
    }
    std::string type = res.header("content-type");
    i.type = type.empty() ? "Unknown type" : type;
    auto named = contentDispositionFileName(res.header("content-disposition"));
    // A name sent by the server wins over one taken from the address.
    i.filename = named ? *named : urlFileName(url);
    info = i;
  } catch (const OperationCancelled&) {
    co_return;
  } catch (const HttpError& e) {
    // A cancellation caused by destruction ends silently; while the object lives it is shown like
    // other errors.
    if (e.cancelled() && !watch) co_return;
    error = std::string("Invalid URL: ") + e.what();
  } catch (const std::exception& e) {
    error = std::string("Invalid URL: ") + e.what();
  }
  if (!watch || check != _check) co_return;
  if (info) {
    std::string ext = fileExtension(info->filename);
    // Cuts the extension off by its length and replaces any name typed before; targetFileName()
    // adds an extension again.
    _displayName = info->filename.substr(0, info->filename.size() - ext.size());
  }
  _info = info;
  _error = error;
  _validating = false;
  _changed.emit();
}

std::map<std::string, std::string> DownloadDialogState::formErrors() const {
  std::map<std::string, std::string> out;
  if (_url.empty()) out["URL"] = "Please enter a URL";
  // The name is required only after a successful check, which is what fills it in.
  if (_info && _displayName.empty()) out["Display Name"] = "Please enter a name";
  return out;
}

std::string DownloadDialogState::targetFileName() const {
  // The real extension when the server's name or type gives one; ".mp4" only when neither does.
  return nameWithExtension(_displayName, _info ? _info->filename : "", _info ? _info->type : "");
}

void DownloadDialogState::startDownload() { spawn(start()); }

Task<bool> DownloadDialogState::start() {
  if (!_info || !formErrors().empty()) co_return false;
  auto watch = _alive.watch();
  DownloadTask task;
  task.url = _url;
  task.filename = targetFileName();
  task.directory = "downloads";
  task.updates = TaskUpdates::statusAndProgress;
  task.allowPause = true;
  task.displayName = _displayName;
  // This copy keeps the service alive across the awaits even if the dialog's state is destroyed.
  // The task is already filled in by now, so later edits do not reach it.
  auto service = _service;
  co_await service->ready();
  bool ok = co_await service->downloader()->enqueue(std::move(task));
  // The signal needs a living object, but the result still tells the caller whether the download
  // was accepted.
  if (ok && watch) _started.emit();
  co_return ok;
}

}  // namespace korvel
