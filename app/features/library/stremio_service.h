#pragma once
// The catalog service of the library screens: reads a connection's add-on list (from the text it
// was given, then from the connection's record) and lists the catalogs of its add-ons.
#include <map>
#include <string>
#include <vector>

#include "app/features/connection/types/stremio_config.h"
#include "app/features/connection/types/stremio_manifest.h"
#include "app/features/library/folder_item.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

class HttpClient;
class PocketBaseClient;

class StremioService {
 public:
  // Fails when `config` is not a JSON object with a list of texts under "addons".
  // Reads are aborted when `cancel` is.
  StremioService(std::string config, std::string connectionId, PocketBaseClient& pb, HttpClient& http,
                 CancelScope::Token cancel = {});

  std::string config;
  StremioConfig configParsed;

  // Manifest URL → manifest; only successful reads are kept, for the whole process.
  static std::map<std::string, StremioManifest>& _cache();

  Task<StremioManifest> getManifest(std::string manifestUrl);
  // Every catalog of every add-on that serves catalogs, add-ons one after another. Any failure
  // fails the whole call.
  Task<std::vector<FolderItem>> getFolders();

 private:
  // The stored connection may list add-ons the caller's copy does not; its failure keeps the copy.
  Task<void> _syncWithRecord();

  std::string _connectionId;
  PocketBaseClient& _pb;
  HttpClient& _http;
  CancelScope::Token _cancel;
  bool _synced = false;
};

}  // namespace korvel
