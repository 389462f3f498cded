/*
 * Fetches the backend's "connection" records, maps them to Connection values and offers the result
 * through one provider for the whole process. The provider's loader runs the query and then the
 * mapping, so callers of getConnectionsProvider() share one loaded list.
 */
#include "app/features/connections/connections_provider.h"

#include "app/engine/app_engine.h"
#include "platform/backend/pocketbase_client.h"

namespace korvel {

Task<std::vector<Connection>> readConnections(PocketBaseClient& pb) {
  co_return connectionsFromRecords(co_await pb.collection("connection").getFullList({}, {}, "type"));
}

std::vector<Connection> connectionsFromRecords(const std::vector<Json>& records) {
  std::vector<Connection> out;
  for (const auto& r : records) {
    std::string id = recordString(r, "id");
    if (id == "telegram") continue;
    Json config = recordValue(r, "config");
    out.push_back(Connection{id, recordString(r, "title"), recordString(r, "expand.type.type"), Json(config.dump())});
  }
  return out;
}

std::shared_ptr<Provider<std::vector<Connection>>> getConnectionsProvider() {
  // The shared pointer is created on the first call and never deleted, so no destructor runs on it
  // at program exit.
  static auto* provider = new std::shared_ptr<Provider<std::vector<Connection>>>(
      Provider<std::vector<Connection>>::create([] { return readConnections(AppEngine::instance().pb); }));
  return *provider;
}

}  // namespace korvel
