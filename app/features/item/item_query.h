#pragma once
// The item page's cached query: the connection with its type, and the full item from the add-ons.
#include <functional>
#include <optional>
#include <string>

#include "app/engine/connection.h"
#include "app/features/connection/types/meta.h"
#include "platform/core/task.h"

namespace korvel {

// Reads a connection record with its type expanded.
using ConnectionReader = std::function<Task<ConnectionResponse>(std::string connectionId)>;

// The key carries the connection: one id may mean different items on different connections, and
// a query keeps the fetcher it was first made with. Parts are escaped so no two keys meet.
std::string itemQueryKey(const std::string& connection, const std::string& type, const std::string& id);

// Reads the connection, asks its add-ons for the item, and falls back to the handed item; fails
// when there is neither. Failures are logged and passed on.
Task<ConnectionRaw> loadItem(ConnectionReader readConnection, std::string connection, std::string type,
                             std::string id, std::optional<Meta> handed);

}  // namespace korvel
