/*
 * Passes on each change of the shared connections provider as its own signal and deletes a
 * connection on request. After the delete, failed or not, the lists are read again rather than
 * edited locally.
 */
#include "app/features/connections/connection_list_state.h"

#include "app/engine/base_connection_service.h"
#include "app/features/library_list/library_reads.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/log.h"

namespace korvel {

ConnectionListState::ConnectionListState(PocketBaseClient& pb, std::shared_ptr<ConnectionsProvider> connections)
    : _pb(pb), _provider(std::move(connections)) {
  _subscription = _provider->watch([this](const AsyncValue<std::vector<Connection>>&) { _changed.emit(); });
}

Task<void> ConnectionListState::disconnect(Connection connection) {
  auto watch = _alive.watch();
  // A copy, because this object may be gone when the delete returns; nothing after the await
  // touches a member.
  auto provider = _provider;
  try {
    co_await _pb.collection("connection").remove(connection.id);
  } catch (const std::exception& e) {
    log(std::string("Disconnecting failed: ") + e.what());
  }
  // Its libraries go with it (the backend cascades): every read of them is stale.
  librariesChanged();
  libraryListProvider()->refresh();
  provider->refresh();
  (void)watch;
}

}  // namespace korvel
