#pragma once
// The bulk import: one library per chosen catalog, created one after another. No GTK.
#include <sigc++/sigc++.h>

#include <string>

#include "app/engine/connection.h"
#include "app/features/library/folder_listing.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

class AutoImportState {
 public:
  AutoImportState(Connection connection, PocketBaseClient& pb, HttpClient& http);

  FolderListing& folders() { return _folders; }
  bool importing() const { return _importing; }
  bool canImport() const { return !_importing && !_folders.selection().selected().empty(); }
  // "Import" may be pressed: the catalogs are listed and no run is out (with none ticked it says
  // why instead of importing).
  bool canPress() const { return !_importing && _folders.status() == FolderListing::Status::Loaded; }

  // Ignored while a run is out, so a second press cannot create every library twice. With no
  // catalog ticked the message says "Choose at least one catalog".
  Task<void> import();

  sigc::signal<void()>& signalChanged() { return _changed; }
  sigc::signal<void(std::string)>& signalMessage() { return _message; }
  // After every finished run.
  sigc::signal<void()>& signalImported() { return _imported; }

 private:
  Connection _connection;
  PocketBaseClient& _pb;
  FolderListing _folders;
  bool _importing = false;
  sigc::signal<void()> _changed;
  sigc::signal<void(std::string)> _message;
  sigc::signal<void()> _imported;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
