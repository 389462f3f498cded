/*
 * Carries one connection's catalog list through loading, failed and loaded for a screen that
 * redraws on the change signal. The constructor either builds the service or records why it could
 * not; load() then starts a coroutine whose result ends up in the selection or in the error text.
 */
#include "app/features/library/folder_listing.h"

#include "platform/core/log.h"
#include "platform/state/async_value.h"

namespace korvel {

std::optional<std::string> connectionConfigText(const Connection& connection) {
  if (connection.config.is_null()) return std::nullopt;
  if (connection.config.is_string()) return connection.config.get<std::string>();
  return connection.config.dump();
}

FolderListing::FolderListing(const Connection& connection, PocketBaseClient& pb, HttpClient& http,
                             std::string emptyConfig) {
  try {
    if (connection.type != "stremio_addons") throw std::runtime_error("Connection is not supported");
    auto text = connectionConfigText(connection);
    if (!text && emptyConfig.empty()) throw std::runtime_error("The connection has no configuration");
    _service = std::make_shared<StremioService>(text ? *text : emptyConfig, connection.id, pb, http, _scope.token());
  } catch (const std::exception& e) {
    log(std::string("Unable to list the folders: ") + e.what());
    _status = Status::Failed;
    _error = e.what();
  }
}

void FolderListing::load() {
  // Without a service the constructor has already failed, and its status and reason must stay.
  if (!_service) return;
  _status = Status::Loading;
  _error.clear();
  _changed.emit();
  spawn(run(this, _alive.watch(), _service));
}

Task<void> FolderListing::run(FolderListing* self, Alive::Watch watch, std::shared_ptr<StremioService> service) {
  // Two loads in a row take 1 and 2; the first then finds 2 after its wait and drops its result.
  int generation = ++self->_generation;
  std::vector<FolderItem> folders;
  std::string failure;
  try {
    folders = co_await service->getFolders();
  } catch (...) {
    failure = describe(std::current_exception());
    log("Unable to list the folders: " + failure);
  }
  // The watch is tested first because self may be gone after the wait, and reading its generation
  // would touch freed memory.
  if (!watch || generation != self->_generation) co_return;
  if (failure.empty()) {
    self->_selection.setFolders(std::move(folders));
    self->_status = Status::Loaded;
  } else {
    self->_status = Status::Failed;
    self->_error = failure;
  }
  self->_changed.emit();
}

void FolderListing::toggle(const std::string& key) {
  _selection.toggle(key);
  _changed.emit();
}

void FolderListing::setSearch(std::string search) {
  if (search == _search) return;
  _search = std::move(search);
  _changed.emit();
}

}  // namespace korvel
