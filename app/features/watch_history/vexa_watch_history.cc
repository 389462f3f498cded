#include "app/features/watch_history/vexa_watch_history.h"

#include <cmath>

#include "app/features/watch_history/watch_history_key.h"
#include "app/features/watch_history/watch_history_time.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/log.h"
#include "platform/json/format_error.h"
#include "platform/storage/preferences_store.h"

namespace korvel {
namespace {

// A backend "watch_history" record as the import reads it; any field of the wrong kind fails it.
struct ServerRecord {
  std::string id;
  std::string originalId;
  std::optional<std::string> season;
  std::optional<std::string> episode;
  int64_t progress = 0;
  double duration = 0.0;
  DbTime updated;
};

[[noreturn]] void badField(const char* key, const char* expected, const nlohmann::json* got) {
  throw FormatError(std::string("\"") + key + "\": " +
                    (got ? std::string("expected ") + expected + ", got " + got->dump() : std::string("missing")));
}

const nlohmann::json* member(const nlohmann::json& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() || it->is_null() ? nullptr : &*it;
}

std::string requiredText(const nlohmann::json& record, const char* key) {
  const nlohmann::json* v = member(record, key);
  if (!v || !v->is_string()) badField(key, "a text", v);
  return v->get<std::string>();
}

std::optional<std::string> textOrNull(const nlohmann::json& record, const char* key) {
  const nlohmann::json* v = member(record, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) badField(key, "a text or null", v);
  return v->get<std::string>();
}

ServerRecord readServerRecord(const nlohmann::json& record) {
  if (!record.is_object()) throw FormatError("watch_history record: expected an object, got " + record.dump());
  ServerRecord out;
  out.id = requiredText(record, "id");
  out.originalId = requiredText(record, "originalId");
  out.season = textOrNull(record, "season");
  out.episode = textOrNull(record, "episode");
  const nlohmann::json* progress = member(record, "progress");
  if (progress && progress->is_number_integer()) out.progress = progress->get<int64_t>();
  else if (progress && progress->is_number_float() && std::trunc(progress->get<double>()) == progress->get<double>())
    out.progress = int64_t(progress->get<double>());
  else badField("progress", "a whole number", progress);
  const nlohmann::json* duration = member(record, "duration");
  if (!duration || !duration->is_number()) badField("duration", "a number", duration);
  out.duration = duration->get<double>();
  const nlohmann::json* updated = member(record, "updated");
  if (!updated || !updated->is_string()) badField("updated", "a date-time text", updated);
  auto when = parseIsoTime(updated->get<std::string>());
  if (!when) badField("updated", "an ISO 8601 date-time", updated);
  out.updated = *when;
  return out;
}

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

WatchHistoryTableCompanion importedRow(const ServerRecord& record, DbTime now) {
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
  if (_subscription) _pb.authStore().unsubscribe(*_subscription);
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

Task<void> VexaWatchHistory::clear() {
  co_await _preferences->remove(std::string(lastSyncTimeKey));
  co_await _database->watchHistoryQueries().clearWatchHistory();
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
  try {
    std::string filter = importFilter();
    auto records = _pb.collection(std::string(collectionName));
    for (int page = 1;; ++page) {
      ResultList list = co_await records.getList(importPage(page, filter));
      if (list.items.empty()) break;
      for (const auto& item : list.items) co_await importRecord(item);
      if (list.items.size() < size_t(importPageSize)) break;
    }
    co_await _preferences->setString(std::string(lastSyncTimeKey), localIsoText(_options.clock()));
  } catch (const std::exception& e) {
    log(std::string("Failed to initialize watch history from server: ") + e.what());
  }
}

Task<void> VexaWatchHistory::importRecord(const nlohmann::json& item) {
  ServerRecord record = readServerRecord(item);
  auto& queries = _database->watchHistoryQueries();
  auto local = co_await queries.getWatchHistoryById(record.id);
  if (local && (local->updatedAt >= record.updated || (local->lastSyncedAt && *local->lastSyncedAt >= record.updated)))
    co_return;
  co_await queries.insertOrUpdateWatchHistory(importedRow(record, _options.clock()));
}

Task<void> VexaWatchHistory::syncWithServer() {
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
  for (auto& row : rows) co_await syncRow(std::move(row));
}

Task<void> VexaWatchHistory::syncRow(WatchHistoryTableData row) {
  auto& queries = _database->watchHistoryQueries();
  auto records = _pb.collection(std::string(collectionName));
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
  try {
    if (!serverNewer) {
      // Create when the server lacks the record, update when it has it; only when the check could
      // not tell does the row's own history decide. A create whose reply was lost would otherwise
      // be refused as a duplicate at every later tick and the row would never sync again.
      bool create = onServer ? !*onServer : !row.lastSyncedAt.has_value();
      if (create) co_await records.create(createBody(row, recordString(_pb.authStore().record(), "id")));
      else co_await records.update(row.id, updateBody(row));
    }
    // Marked with the row's own change time rather than the clock: a save that lands while this
    // push is in flight stays newer than the mark and goes out at the next tick, and a row that
    // lost to a newer server copy stays older than it, so the next import still brings that copy in.
    co_await queries.updateSyncStatus(row.id, row.updatedAt);
  } catch (const std::exception& e) {
    log("Failed to sync record " + row.id + ": " + e.what());
  }
}

}  // namespace korvel
