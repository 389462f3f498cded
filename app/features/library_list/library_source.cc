/*
 * Passes three reads on to BaseConnectionService. The two backend reads pick an overload at call
 * time: a client given at construction is handed over, otherwise the call goes without one.
 * Building the add-on client needs neither, only the connection already read.
 */
#include "app/features/library_list/library_source.h"

namespace korvel {

Task<LibraryRecordResponse> BackendLibrarySource::getLibraries() {
  if (_pb) co_return co_await BaseConnectionService::getLibraries(*_pb);
  co_return co_await BaseConnectionService::getLibraries();
}

Task<ConnectionResponse> BackendLibrarySource::connectionByIdRaw(std::string connectionId) {
  if (_pb) co_return co_await BaseConnectionService::connectionByIdRaw(*_pb, std::move(connectionId));
  co_return co_await BaseConnectionService::connectionByIdRaw(std::move(connectionId));
}

std::shared_ptr<BaseConnectionService> BackendLibrarySource::connectionById(const ConnectionResponse& response,
                                                                           CancelScope::Token cancel) {
  return BaseConnectionService::connectionById(response, std::move(cancel));
}

}  // namespace korvel
