/*
 * Puts one Downloader behind a process-wide service and re-emits its signals as the service's own.
 * The coroutines that start, pause, resume, delete or read downloads first await ready(), so they
 * run after tracking has been turned on; task() and the notification settings go to the downloader
 * without waiting. A false result from enqueue, pause or resume becomes a DownloadRefused for the
 * caller. dispose() is the end of the service: the signal connections are not made again after it.
 */
#include "app/features/downloads/download_service.h"

#include <glib.h>

#include "app/config.h"
#include "app/features/settings/switch_settings_state.h"

namespace korvel {

namespace {
// A function-local static is built on the first call, so use during start-up does not depend on
// the initialisation order of globals. instance() and setInstance() share it by reference.
std::shared_ptr<DownloadService>& slot() {
  static std::shared_ptr<DownloadService> service;
  return service;
}
}  // namespace

std::shared_ptr<DownloadService> DownloadService::instance() {
  // A service put in place earlier by setInstance() skips this block, so no default downloader is
  // created.
  if (!slot()) {
    DownloaderOptions options;
    // g_build_filename returns a string the caller owns, so it is freed once the options hold the
    // path.
    gchar* db = g_build_filename(g_get_user_data_dir(), config::configFolder().c_str(), "downloads.sqlite", nullptr);
    options.databasePath = db;
    g_free(db);
    options.maxConcurrent = config::downloadsAtOnce();
    slot() = std::make_shared<DownloadService>(Downloader::create(options));
  }
  return slot();
}

void DownloadService::setInstance(std::shared_ptr<DownloadService> service) { slot() = std::move(service); }

DownloadService::DownloadService(std::shared_ptr<Downloader> downloader) : _downloader(std::move(downloader)) {}

DownloadService::~DownloadService() { dispose(); }

Task<void> DownloadService::initialize(std::shared_ptr<DownloadNotifier> notifier) {
  // A second call must not connect again, or listeners would get each update twice.
  if (!_subscription.connected() && !_disposed) {
    _subscription = _downloader->updates().connect([this](const TaskUpdate& u) { _updates.emit(u); });
    _changes = _downloader->changes().connect([this](const std::string& id) { _taskChanged.emit(id); });
  }
  // What the user chose before this start stays.
  DownloadNotificationConfig config;
  config.enabled = _downloader->notificationConfig().enabled;
  config.sound = _downloader->notificationConfig().sound;
  _downloader->configureNotification(notifier ? std::move(notifier) : std::make_shared<GioDownloadNotifier>(), config);
  co_await ready();
}

std::optional<TaskRecord> DownloadService::task(const std::string& taskId) const {
  // Hands out a copy, so the caller keeps no pointer into the downloader's own records.
  if (const TaskRecord* r = _downloader->find(taskId)) return *r;
  return std::nullopt;
}

void DownloadService::followPreferences(AuthStore& session) {
  auto apply = [this](const nlohmann::json& record) {
    NotificationPreferences p = notificationPreferencesOf(record);
    setNotifications(p.push, p.sound);
  };
  apply(session.record());
  // The lambda is copied into the subscription because this call returns long before later events.
  // Following another session replaces the earlier subscription.
  _preferences.emplace(session.subscribe([apply](const AuthEvent& event) { apply(event.record); }));
}

void DownloadService::setNotifications(bool enabled, bool sound) {
  DownloadNotificationConfig config = _downloader->notificationConfig();
  config.enabled = enabled;
  config.sound = sound;
  _downloader->setNotificationConfig(config);
}

Task<void> DownloadService::ready() {
  // The lambda holds the downloader by shared pointer and does not reach it through this service.
  co_await _ready.run([downloader = _downloader] { return downloader->trackTasks(); });
}

Task<void> DownloadService::startDownload(DownloadTask task) {
  co_await ready();
  // The desktop grants notifications without asking, so there is no permission to request.
  if (!co_await _downloader->enqueue(std::move(task))) throw DownloadRefused("This download is already in progress");
}

Task<void> DownloadService::pauseDownload(DownloadTask task) {
  co_await ready();
  if (!co_await _downloader->pause(task.taskId))
    throw DownloadRefused("This download cannot be paused: the server does not support resuming");
}

Task<void> DownloadService::resumeDownload(DownloadTask task) {
  co_await ready();
  if (!co_await _downloader->resume(task.taskId)) throw DownloadRefused("This download cannot be resumed");
}

Task<void> DownloadService::deleteDownload(std::string taskId) {
  co_await ready();
  co_await _downloader->deleteRecord(std::move(taskId));
}

Task<std::optional<TaskRecord>> DownloadService::getById(std::string taskId) {
  co_await ready();
  co_return co_await _downloader->record(std::move(taskId));
}

Task<std::vector<TaskRecord>> DownloadService::getAllDownloads() {
  co_await ready();
  co_return co_await _downloader->records();
}

void DownloadService::dispose() {
  // The destructor calls this too, so a run after an explicit dispose() does nothing. The
  // forwarding stops before shutdown, so changes raised while shutting down do not reach
  // listeners.
  if (_disposed) return;
  _disposed = true;
  _subscription.disconnect();
  _changes.disconnect();
  _preferences.reset();
  _downloader->shutdown();
}

}  // namespace korvel
