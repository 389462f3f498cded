#pragma once
// The catalogs of a connection as the library screens list them: loading, failed or loaded, with
// the user's choice and search. No GTK.
#include <sigc++/sigc++.h>

#include <memory>
#include <string>

#include "app/engine/connection.h"
#include "app/features/library/folder_selection.h"
#include "app/features/library/stremio_service.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"

namespace korvel {

class PocketBaseClient;
class HttpClient;

class FolderListing {
 public:
  enum class Status { Loading, Failed, Loaded };

  // Only "stremio_addons" connections are served; any other, or a config that cannot be read,
  // leaves the listing failed with the reason rather than loading forever. `emptyConfig` is the
  // config text taken when the connection has none ("" makes that a failure).
  FolderListing(const Connection& connection, PocketBaseClient& pb, HttpClient& http, std::string emptyConfig);

  // Starts (or restarts) reading the folders.
  void load();

  Status status() const { return _status; }
  const std::string& error() const { return _error; }
  FolderSelection& selection() { return _selection; }
  const FolderSelection& selection() const { return _selection; }

  void toggle(const std::string& key);
  void setSearch(std::string search);
  const std::string& search() const { return _search; }
  std::vector<FolderItem> shown() const { return _selection.matching(_search); }

  // Any change of status, folders, choice or search.
  sigc::signal<void()>& signalChanged() { return _changed; }

 private:
  static Task<void> run(FolderListing* self, Alive::Watch watch, std::shared_ptr<StremioService> service);

  std::shared_ptr<StremioService> _service;
  Status _status = Status::Loading;
  std::string _error;
  FolderSelection _selection;
  std::string _search;
  sigc::signal<void()> _changed;
  int _generation = 0;
  Alive _alive;
  CancelScope _scope;
};

// The config of a connection as JSON text: a text value as it is, an object encoded, none when
// absent.
std::optional<std::string> connectionConfigText(const Connection& connection);

}  // namespace korvel
