#pragma once
// The user's connections, shared by every screen that shows them; dropped when none does.
#include <memory>
#include <vector>

#include "app/engine/connection.h"
#include "platform/core/task.h"
#include "platform/state/provider.h"

namespace korvel {

class PocketBaseClient;

// Every record of "connection" with its type expanded, in the backend's order, without the one
// whose id is "telegram". Each is listed with the type's name and the config as JSON text.
Task<std::vector<Connection>> readConnections(PocketBaseClient& pb);
std::vector<Connection> connectionsFromRecords(const std::vector<Json>& records);

std::shared_ptr<Provider<std::vector<Connection>>> getConnectionsProvider();

}  // namespace korvel
