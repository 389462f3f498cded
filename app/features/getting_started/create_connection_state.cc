/*
 * Keeps the ordered list of add-ons for one connection, from loading the stored one through
 * editing to saving. An address becomes an entry once its manifest has been fetched and parsed,
 * and save() writes just the entries' URLs. _editedId links the steps: loading or the first save
 * sets it, and while it is empty save() creates a record, afterwards it updates that one. The
 * coroutines that change the list take a watch and return if the object has gone during a request.
 * Listeners redraw on _changed, which follows changes to the list, the error and the busy flag.
 */
#include "app/features/getting_started/create_connection_state.h"

#include "app/features/connection/stremio_connection_service.h"
#include "app/features/library/manifest_fetch.h"
#include "app/features/library_list/library_reads.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/backend/record_limits.h"
#include "platform/core/log.h"
#include "platform/json/json_document.h"
#include "platform/state/async_value.h"

namespace korvel {

CreateConnectionState::CreateConnectionState(PocketBaseClient& pb, HttpClient& http, unsigned manifestTimeoutMs)
    : _pb(pb), _http(http), _manifestTimeoutMs(manifestTimeoutMs) {}

void CreateConnectionState::start() {
  // A second load would fetch the stored add-ons again and report them as duplicates.
  if (_started) return;
  _started = true;
  spawn(loadExisting());
}

void CreateConnectionState::setBusy(bool busy) {
  _busy = busy;
  _changed.emit();
}

void CreateConnectionState::setError(std::string error) {
  _error = std::move(error);
  _changed.emit();
}

// Throws on a status other than 200 and on a document that cannot be parsed; both callers turn the
// exception into text. The manifest is read from the document before the document is moved into
// the entry.
Task<AddonEntry> CreateConnectionState::fetchEntry(std::string url) {
  HttpResponse response = co_await getWithTimeout(_http, url, _manifestTimeoutMs, _scope.token());
  if (response.status != 200) throw std::runtime_error("Failed to fetch addon manifest");
  Json document = parseJsonObject(response.text());
  StremioManifest manifest = StremioManifest::fromJson(document);
  co_return AddonEntry::fromManifest(std::move(url), std::move(document), std::move(manifest));
}

Task<bool> CreateConnectionState::addAddon(std::string address) {
  // One address at a time: a call made while another add, a save or a stored add-on's fetch is
  // running is refused without a message.
  if (_busy) co_return false;
  auto watch = _alive.watch();
  setBusy(true);
  _configurePage.reset();
  setError("");
  std::string url = rewriteStremioScheme(address);
  std::string failure;
  std::optional<AddonEntry> entry;
  if (url.empty()) {
    failure = "Please enter a valid URL";
  } else if (auto problem = addressProblem(url)) {
    failure = *problem;
  } else {
    try {
      entry = co_await fetchEntry(url);
    } catch (...) {
      failure = describe(std::current_exception());
    }
    if (!watch) co_return false;
    if (entry)
      for (const auto& e : _entries)
        if (e.url == url) failure = "Addon already added to the list", entry.reset();
    // Added as it is, it would answer nothing: it is set up on its own page first.
    if (entry && entry->manifestParsed && entry->manifestParsed->behaviorHints.configurationRequired) {
      entry.reset();
      failure = kMustBeConfigured;
      _configurePage = StremioConnectionService::_getAddonBaseURL(url) + "/configure";
    }
  }
  // Here an entry exists exactly when failure is empty. The error is assigned directly because
  // setBusy(false) emits the change for both. The message about required configuration stands
  // without the "Invalid addon URL" prefix, as the address itself was fine.
  if (entry) _entries.push_back(std::move(*entry));
  else _error = _configurePage ? failure : "Invalid addon URL: " + failure;
  setBusy(false);
  co_return failure.empty();
}

void CreateConnectionState::remove(size_t index) {
  if (index >= _entries.size()) return;
  _entries.erase(_entries.begin() + long(index));
  _changed.emit();
}

void CreateConnectionState::move(size_t from, size_t to) {
  // The source must be an existing entry, while the destination may equal the size, meaning the
  // end of the list.
  if (from >= _entries.size() || to > _entries.size()) return;
  // The destination is a gap counted before the entry is taken out, so moving down shifts it by
  // one. In [A, B, C], moving 0 to 3 gives target 2 and [B, C, A]; moving 0 to 1 gives target 0
  // and changes nothing; moving 2 to 0 gives [C, A, B].
  size_t target = from < to ? to - 1 : to;
  if (target == from) return;
  AddonEntry e = std::move(_entries[from]);
  _entries.erase(_entries.begin() + long(from));
  _entries.insert(_entries.begin() + long(target), std::move(e));
  _changed.emit();
}

CreateConnectionState::Missing CreateConnectionState::missingResources() const {
  bool meta = false, stream = false;
  for (const auto& e : _entries) {
    // An entry without a parsed manifest offers nothing here, so a resource that it alone would
    // provide is reported missing.
    if (!e.manifestParsed) continue;
    for (const auto& r : e.manifestParsed->resources) {
      meta = meta || r.name == "meta";
      stream = stream || r.name == "stream";
    }
  }
  return Missing{!meta, !stream};
}

bool CreateConnectionState::checkReady() {
  if (!_entries.empty()) return true;
  _message.emit("Add at least one add-on");
  return false;
}

Task<std::optional<Connection>> CreateConnectionState::save(std::string title) {
  if (!canSave()) co_return std::nullopt;
  auto watch = _alive.watch();
  setBusy(true);
  setError("");
  OrderedJson config;
  config["addons"] = Json::array();
  // Entries marked as failed are written too, in list order, so saving while an add-on is offline
  // does not drop it.
  for (const auto& e : _entries) config["addons"].push_back(e.url);
  // The configuration is stored as JSON text. The size check, the request body and the returned
  // connection use this same string.
  std::string configText = config.dump();
  std::optional<Connection> saved;
  std::string failure;
  try {
    // The limits are checked before the first request, and a breach goes through the same handler
    // as a failed request.
    if (auto tooLong = textTooLong("title", title)) throw std::runtime_error(*tooLong);
    if (auto tooLarge = jsonTooLarge("list of add-ons", Json(configText))) throw std::runtime_error(*tooLarge);
    // The connection refers to its type by record id, which has to be looked up first.
    Json type = co_await _pb.collection("connection_type", _scope.token()).getFirstListItem("type = \"stremio_addons\"");
    std::string user = recordString(_pb.authStore().record(), "id");
    Json body = {{"title", title}, {"user", user}, {"type", recordString(type, "id")}, {"config", configText}};
    std::string id = _editedId;
    if (id.empty()) {
      // Unlike the lookup above, the create and update calls are not given the scope's token, so
      // cancelling the scope is not passed on to them.
      Json created = co_await _pb.collection("connection").create(std::move(body));
      id = recordString(created, "id");
      // Every later save updates this record instead of creating another.
      if (watch) _editedId = id;
    } else {
      co_await _pb.collection("connection").update(id, std::move(body));
    }
    saved = Connection{id, title, "stremio_addons", Json(configText)};
    // Comes before the watch check, so the rest of the program hears of the stored change even if
    // this object is gone by now.
    librariesChanged();
  } catch (...) {
    failure = describe(std::current_exception());
  }
  if (!watch) co_return std::nullopt;
  if (saved) _message.emit("Connection saved successfully");
  else _error = "Error: " + failure;
  setBusy(false);
  co_return saved;
}

Task<void> CreateConnectionState::loadExisting() {
  auto watch = _alive.watch();
  _loadingExisting = true;
  _changed.emit();
  Json record;
  try {
    record = co_await _pb.collection("connection", _scope.token()).getFirstListItem("type.type = 'stremio_addons'");
  } catch (const std::exception& e) {
    log(std::string("No stored connection to edit: ") + e.what());
  }
  if (!watch) co_return;
  // A failed lookup leaves the record null and ends here as well: the list starts empty and the
  // next save creates a connection.
  if (!record.is_object() || recordString(record, "id").empty()) {
    _loadingExisting = false;
    _changed.emit();
    co_return;
  }
  // From here on "Next" updates this record, whatever happens to its add-ons below.
  _editedId = recordString(record, "id");
  // Sent before the manifests are fetched, so the title need not wait for slow add-ons.
  _titleLoaded.emit(recordString(record, "title"));
  Json addons = recordValue(record, "config.addons");
  if (addons.is_array()) {
    for (const auto& a : addons) {
      if (!a.is_string()) {
        log("Failed to load addon");
        continue;
      }
      // The add-ons are fetched one after another, which keeps the entries in their stored order.
      std::string url = rewriteStremioScheme(a.get<std::string>());
      // While this is set addAddon() refuses new addresses. The error is cleared so that a message
      // belongs to the address being read.
      _busy = true;
      _error.clear();
      _changed.emit();
      std::optional<AddonEntry> entry;
      std::string failure;
      try {
        entry = co_await fetchEntry(url);
      } catch (...) {
        failure = describe(std::current_exception());
      }
      if (!watch) co_return;
      bool duplicate = false;
      for (const auto& e : _entries) duplicate = duplicate || e.url == url;
      // Tested before the outcome of the fetch, so a repeated address that does not answer is not
      // kept a second time as unreachable.
      if (duplicate) {
        _error = "Invalid addon URL: Addon already added to the list";
      } else if (entry) {
        _entries.push_back(std::move(*entry));
      } else {
        // Offline for now is not gone for good: keep it where it was, marked.
        _error = "Invalid addon URL: " + failure;
        _entries.push_back(AddonEntry::unreachable(url, failure));
      }
      _busy = false;
      _changed.emit();
    }
  }
  _loadingExisting = false;
  _changed.emit();
}

}  // namespace korvel
