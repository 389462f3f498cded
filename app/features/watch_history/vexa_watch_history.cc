#include "app/features/watch_history/vexa_watch_history.h"

#include <algorithm>
#include <stdexcept>

#include "platform/core/async.h"

#include "app/features/watch_history/watch_history_key.h"
#include "app/features/watch_history/watch_history_server_record.h"
#include "app/features/watch_history/watch_history_time.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/log.h"
#include "platform/json/format_error.h"
#include "platform/storage/preferences_store.h"

namespace korvel {
namespace {

// Filter literals stand between double quotes; a quote or backslash inside must not end them.
std::string filterLiteral(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

DbTime wholeSeconds(DbTime t) { return std::chrono::floor<std::chrono::seconds>(t); }

nlohmann::json createBody(const WatchHistoryTableData& row, const std::string& userId) {
  nlohmann::json body = nlohmann::json::object();
  body["id"] = row.id;
  body["originalId"] = row.originalId;
  body["progress"] = row.progress;
  body["duration"] = row.duration;
  body["season"] = row.season ? nlohmann::json(*row.season) : nlohmann::json(nullptr);
  body["episode"] = row.episode ? nlohmann::json(*row.episode) : nlohmann::json(nullptr);
  body["user"] = userId;
  body["updated"] = serverTimeText(row.updatedAt);
  return body;
}

nlohmann::json updateBody(const WatchHistoryTableData& row) {
  nlohmann::json body = nlohmann::json::object();
  body["progress"] = row.progress;
  body["duration"] = row.duration;
  body["updated"] = serverTimeText(row.updatedAt);
  return body;
}

WatchHistoryTableCompanion savedRow(const WatchHistory& history, DbTime now) {
  auto row = WatchHistoryTableCompanion::insert(watchHistoryKey(history.id, history.season, history.episode),
                                                history.id, now);
  // Both carried even when absent, so a save without them clears what an earlier save stored.
  row.season = history.season;
  row.episode = history.episode;
  row.progress = history.progress;
  row.duration = history.duration;
  return row;
}

WatchHistoryTableCompanion importedRow(const WatchHistoryServerRecord& record, DbTime now) {
  auto row = WatchHistoryTableCompanion::insert(record.id, record.originalId, record.updated);
  row.season = record.season;
  row.episode = record.episode;
  row.progress = record.progress;
  row.duration = record.duration;
  row.lastSyncedAt = std::optional<DbTime>(now);
  return row;
}

ListOptions importPage(int page, std::string filter) {
  ListOptions options;
  options.page = page;
  options.perPage = VexaWatchHistory::importPageSize;
  options.filter = std::move(filter);
  options.sort = "-updated";
  return options;
}

}  // namespace

VexaWatchHistory::VexaWatchHistory(PocketBaseClient& pb, std::shared_ptr<AppDatabase> database,
                                   std::shared_ptr<PreferencesStore> preferences, Options options)
    : _pb(pb), _database(std::move(database)), _preferences(std::move(preferences)), _options(std::move(options)) {}

VexaWatchHistory::~VexaWatchHistory() { dispose(); }

std::shared_ptr<VexaWatchHistory> VexaWatchHistory::create(PocketBaseClient& pb, std::shared_ptr<AppDatabase> database,
                                                           std::shared_ptr<PreferencesStore> preferences,
                                                           Options options) {
  std::shared_ptr<VexaWatchHistory> self(
      new VexaWatchHistory(pb, std::move(database), std::move(preferences), std::move(options)));
  self->start();
  return self;
}

void VexaWatchHistory::start() {
  std::weak_ptr<VexaWatchHistory> weak = weak_from_this();
  _subscription = _pb.authStore().subscribe([weak](const AuthEvent&) {
    auto self = weak.lock();
    if (self && self->_pb.authStore().isValid()) self->onValidSession();
  });
  // A session restored before the service existed sends no event; without this a user who stays
  // signed in across restarts would never import or push again.
  if (_pb.authStore().isValid()) onValidSession();
}

void VexaWatchHistory::onValidSession() {
  if (_disposed) return;
  spawn(importThenStartTimer());
}

Task<void> VexaWatchHistory::importThenStartTimer() {
  auto self = shared_from_this();  // the service outlives its own import
  Running running(*this);
  co_await initializeFromServer();
  if (_disposed) co_return;
  if (!_timer) _timer = std::make_unique<Timer>();
  std::weak_ptr<VexaWatchHistory> weak = weak_from_this();
  _timer->startPeriodic(_options.syncPeriodMs, [weak] {
    if (auto s = weak.lock()) spawn(s->syncWithServer());
  });
}

void VexaWatchHistory::dispose() {
  _disposed = true;
  if (_timer) _timer->cancel();
  _subscription.reset();
}

Task<void> VexaWatchHistory::saveWatchHistory(WatchHistory history) {
  return _database->watchHistoryQueries().insertOrUpdateWatchHistory(savedRow(history, _options.clock()));
}

Task<std::vector<WatchHistory>> VexaWatchHistory::getItemWatchHistory(std::vector<WatchHistoryGetRequest> requests) {
  std::vector<std::string> keys;
  keys.reserve(requests.size());
  // The episode part of a lookup is always empty, whatever was saved.
  for (const auto& r : requests) keys.push_back(watchHistoryKey(r.id, r.season, std::nullopt));
  auto rows = co_await _database->watchHistoryQueries().getWatchHistoryByIds(std::move(keys));
  std::vector<WatchHistory> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(WatchHistory{row.originalId, row.season, row.episode, row.progress, row.duration});
  co_return out;
}

Task<void> VexaWatchHistory::pushPending(CancelScope::Token cancel) {
  auto self = shared_from_this();
  // A tick's push that is out covers only the rows it read; let it end, then push the rest.
  while (_pushing) co_await sleep(20, cancel);
  co_await syncWithServer(cancel);
}

Task<void> VexaWatchHistory::clear() {
  co_await _preferences->remove(std::string(lastSyncTimeKey));
  co_await _database->watchHistoryQueries().clearWatchHistory();
  co_await _database->playbackChoicesQueries().clear();
}

Task<std::optional<PlaybackChoices>> VexaWatchHistory::playbackChoices(std::string key) {
  co_return co_await _database->playbackChoicesQueries().get(std::move(key));
}

Task<void> VexaWatchHistory::savePlaybackChoices(std::string key, PlaybackChoices choices) {
  co_await _database->playbackChoicesQueries().save(std::move(key), std::move(choices));
}

std::string VexaWatchHistory::importFilter() const {
  std::string user = "user = \"" + filterLiteral(recordString(_pb.authStore().record(), "id")) + "\"";
  auto stored = _preferences->getString(lastSyncTimeKey);
  std::optional<DbTime> last = stored ? parseIsoTime(*stored) : std::nullopt;
  if (!last) return user;
  // The server writes "updated" as UTC text and compares it as text, so the bound must be in
  // that same form; whole seconds, because that is all the local times keep.
  return user + " && updated >= \"" + serverTimeText(wholeSeconds(*last)) + "\"";
}

Task<void> VexaWatchHistory::initializeFromServer() {
  if (!_pb.authStore().isValid()) co_return;
  // A session that ends or changes hands while the pages come in (a refused restore, a sign-out)
  // ends the import: its rows and sync time belong to the user who asked. A refreshed token is the
  // same session.
  std::string user = recordString(_pb.authStore().record(), "id");
  auto sameSession = [this, user] {
    const AuthStore& auth = _pb.authStore();
    if (auth.token().empty() || recordString(auth.record(), "id") != user)
      throw std::runtime_error("the session changed during the import");
  };
  try {
    std::string filter = importFilter();
    auto records = _pb.collection(std::string(collectionName));
    for (int page = 1;; ++page) {
      if (page > _options.maxImportPages)
        throw std::runtime_error("the backend kept answering full pages past page " +
                                 std::to_string(_options.maxImportPages));
      ResultList list = co_await records.getList(importPage(page, filter));
      sameSession();
      if (list.items.empty()) break;
      for (const auto& item : list.items) co_await importRecord(item);
      if (list.items.size() < size_t(importPageSize)) break;
    }
    sameSession();
    co_await _preferences->setString(std::string(lastSyncTimeKey), localIsoText(_options.clock()));
  } catch (const std::exception& e) {
    log(std::string("Failed to initialize watch history from server: ") + e.what());
  }
}

Task<void> VexaWatchHistory::importRecord(const nlohmann::json& item) {
  auto record = WatchHistoryServerRecord::fromJson(item);
  auto& queries = _database->watchHistoryQueries();
  auto local = co_await queries.getWatchHistoryById(record.id);
  if (local && (local->updatedAt >= record.updated || (local->lastSyncedAt && *local->lastSyncedAt >= record.updated)))
    co_return;
  co_await queries.insertOrUpdateWatchHistory(importedRow(record, _options.clock()));
}

Task<void> VexaWatchHistory::syncWithServer(CancelScope::Token cancel) {
  auto self = shared_from_this();
  Running running(*this);
  if (!_pb.authStore().isValid() || _pushing) co_return;
  _pushing = true;
  struct PushDone {
    bool& flag;
    ~PushDone() { flag = false; }
  } pushDone{_pushing};
  std::vector<WatchHistoryTableData> rows;
  try {
    rows = co_await _database->watchHistoryQueries().getUnsyncedRecords();
  } catch (const std::exception& e) {
    log(std::string("Failed to read unsynced watch history: ") + e.what());
    co_return;
  }
  // Rows are dealt out to a few lanes; each lane pushes and marks only its own rows, so no row is
  // ever in two requests at once.
  size_t laneCount = std::max<size_t>(1, std::min<size_t>(_options.pushLanes, rows.size()));
  std::vector<std::vector<WatchHistoryTableData>> lanes(laneCount);
  for (size_t i = 0; i < rows.size(); ++i) lanes[i % laneCount].push_back(std::move(rows[i]));
  std::vector<Task<void>> pushes;
  for (auto& lane : lanes) pushes.push_back(syncLane(std::move(lane), cancel));
  co_await whenAll(std::move(pushes));
}

Task<void> VexaWatchHistory::syncLane(std::vector<WatchHistoryTableData> rows, CancelScope::Token cancel) {
  for (auto& row : rows) {
    if (cancel.cancelled()) co_return;
    co_await syncRow(std::move(row), cancel);
  }
}

Task<void> VexaWatchHistory::syncRow(WatchHistoryTableData row, CancelScope::Token cancel) {
  std::string id = row.id;
  auto& queries = _database->watchHistoryQueries();
  auto records = _pb.collection(std::string(collectionName), cancel);
  // What the check learnt: whether the server holds the record, and whether its copy is newer.
  std::optional<bool> onServer;
  bool serverNewer = false;
  try {
    nlohmann::json existing = co_await records.getOne(row.id);
    onServer = true;
    auto updated = existing.is_object() && existing.contains("updated") && existing["updated"].is_string()
                       ? parseIsoTime(existing["updated"].get<std::string>())
                       : std::nullopt;
    serverNewer = updated && row.updatedAt < *updated;
  } catch (const ClientException& e) {
    if (e.statusCode() == 404) onServer = false;
  } catch (const std::exception&) {
    // A failed check only means the row is pushed.
  }
  if (cancel.cancelled()) co_return;
  try {
    if (!serverNewer) {
      // Create when the server lacks the record, update when it has it; only when the check could
      // not tell does the row's own history decide. A create whose reply was lost would otherwise
      // be refused as a duplicate at every later tick and the row would never sync again.
      bool create = onServer ? !*onServer : !row.lastSyncedAt.has_value();
      if (create) co_await records.create(createBody(row, recordString(_pb.authStore().record(), "id")));
      else co_await records.update(row.id, updateBody(row));
    }
    // Marked with the row's own change time rather than the clock, so a row that lost to a newer
    // server copy stays older than it and the next import still brings that copy in; and only if
    // the row is as it was read, so a save that landed during this push (in the same second
    // too) goes out at the next tick.
    DbTime mark = row.updatedAt;
    co_await queries.markSyncedIfUnchanged(std::move(row), mark);
  } catch (const std::exception& e) {
    log("Failed to sync record " + row.id + ": " + e.what());
  }
}

}  // namespace korvel
