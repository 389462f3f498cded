/*
 * Turns a connection's add-on list into the flat list of catalogs that can fill a library. The
 * list starts as the config text given at construction, and the first getFolders() replaces it
 * with the stored record's list if that can be read. Each manifest then comes from a process-wide
 * cache or a fetch, and its catalogs are filtered.
 */
#include "app/features/library/stremio_service.h"

#include "app/features/connection/stremio_connection_service.h"
#include "app/features/library/manifest_fetch.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/log.h"
#include "platform/json/json_document.h"

namespace korvel {

StremioService::StremioService(std::string config, std::string connectionId, PocketBaseClient& pb, HttpClient& http,
                               CancelScope::Token cancel)
    : config(std::move(config)), _connectionId(std::move(connectionId)), _pb(pb), _http(http), _cancel(std::move(cancel)) {
  // this-> is needed: the parameter of the same name hides the member and has already been moved
  // from.
  configParsed = StremioConfig::addonsFromJson(parseJsonObject(this->config));
}

std::map<std::string, StremioManifest>& StremioService::_cache() {
  static auto* cache = new std::map<std::string, StremioManifest>();
  return *cache;
}

Task<StremioManifest> StremioService::getManifest(std::string manifestUrl) {
  if (auto it = _cache().find(manifestUrl); it != _cache().end()) co_return it->second;
  StremioManifest manifest = co_await fetchManifest(_http, manifestUrl, kManifestTimeoutMs, _cancel);
  // A failed fetch throws before this line, so nothing is cached and the next call tries again.
  _cache()[manifestUrl] = manifest;
  co_return manifest;
}

Task<void> StremioService::_syncWithRecord() {
  // Set before the read, so a record that cannot be read is not asked for again by this service.
  _synced = true;
  if (_connectionId.empty()) co_return;
  try {
    Json record = co_await _pb.collection("connection", _cancel).getOne(_connectionId);
    const Json* stored = jsonread::find(record, "config");
    if (stored) configParsed = StremioConfig::addonsFromJson(jsonread::asObject(*stored, "config"));
  } catch (const std::exception& e) {
    log(std::string("Unable to read the connection; using the add-ons given: ") + e.what());
  }
}

Task<std::vector<FolderItem>> StremioService::getFolders() {
  if (!_synced) co_await _syncWithRecord();
  // A copy, because the loop suspends at fetches and configParsed is a public member that could
  // change meanwhile.
  std::vector<std::string> addons = configParsed.addons;
  std::vector<FolderItem> folders;
  for (const auto& url : addons) {
    StremioManifest manifest = co_await getManifest(url);
    if (!manifest.catalogs) continue;
    for (const auto& catalog : *manifest.catalogs) {
      if (!StremioConnectionService::servesResource(manifest, "catalog", catalog.type, std::nullopt)) continue;
      // A catalog that needs an extra it offers no value for (a required search) could never
      // fill a library.
      if (!StremioConnectionService::canListWithoutInput(catalog)) continue;
      log("Catalog: " + catalog.toJson().dump());
      folders.push_back(FolderItem::from(manifest, catalog, url));
    }
  }
  co_return folders;
}

}  // namespace korvel
