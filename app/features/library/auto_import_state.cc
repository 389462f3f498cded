/*
 * Starts listing the catalogs on construction, then writes one library per chosen catalog in turn
 * and reports progress and the result through signals.
 */
#include "app/features/library/auto_import_state.h"

#include "app/features/library/library_writer.h"
#include "platform/core/log.h"

namespace korvel {

AutoImportState::AutoImportState(Connection connection, PocketBaseClient& pb, HttpClient& http)
    : _connection(std::move(connection)), _pb(pb), _folders(_connection, pb, http, "") {
  _folders.signalChanged().connect([this] { _changed.emit(); });
  _folders.load();
}

Task<void> AutoImportState::import() {
  if (_importing) co_return;
  if (!canImport()) {
    _message.emit("Choose at least one catalog");
    co_return;
  }
  auto watch = _alive.watch();
  _importing = true;
  _changed.emit();
  // The choice, the id and the client are held in locals because this object may be destroyed
  // while a create is awaited; the loop then still finishes, and the watch stops the code after it
  // from touching members.
  std::vector<FolderItem> chosen = _folders.selection().selected();
  std::string connectionId = _connection.id;
  PocketBaseClient& pb = _pb;
  size_t succeeded = 0;
  for (const auto& folder : chosen) {
    NewLibrary library{folder.title, kImportedLibraryIcon, {"video"}, {folder.config}, connectionId};
    // A failure is logged and the next catalog still gets its turn: three chosen with one failing
    // reports 2 imported and 1 failed.
    try {
      co_await createLibraryRecord(pb, std::move(library));
      ++succeeded;
    } catch (const std::exception& e) {
      log(std::string("Import of a library failed: ") + e.what());
    }
  }
  if (!watch) co_return;
  _message.emit("Imported Libraries " + std::to_string(succeeded) + " failed " +
                std::to_string(chosen.size() - succeeded));
  _importing = false;
  _changed.emit();
  _imported.emit();
}

}  // namespace korvel
