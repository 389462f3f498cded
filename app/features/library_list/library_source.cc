#include "app/features/library_list/library_source.h"

namespace korvel {

Task<LibraryRecordResponse> BackendLibrarySource::getLibraries() {
  co_return co_await BaseConnectionService::getLibraries();
}

Task<ConnectionResponse> BackendLibrarySource::connectionByIdRaw(std::string connectionId) {
  co_return co_await BaseConnectionService::connectionByIdRaw(std::move(connectionId));
}

std::shared_ptr<BaseConnectionService> BackendLibrarySource::connectionById(const ConnectionResponse& response) {
  return BaseConnectionService::connectionById(response);
}

}  // namespace korvel
