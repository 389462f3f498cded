#pragma once
// The item page's cached query: the connection with its type, and the full item from the add-ons.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/engine/connection.h"
#include "app/features/connection/types/meta.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

// Reads a connection record with its type expanded; cancelling the token aborts the read.
using ConnectionReader = std::function<Task<ConnectionResponse>(std::string connectionId, CancelScope::Token cancel)>;

// The key carries the connection: one id may mean different items on different connections, and
// a query keeps the fetcher it was first made with. Parts are escaped so no two keys meet.
std::string itemQueryKey(const std::string& connection, const std::string& type, const std::string& id);

// Reads the connection, asks its add-ons for the item, and falls back to the handed item; fails
// when there is neither. A load whose pages have all gone ends with ItemLoadCancelled.
Task<ConnectionRaw> loadItem(ConnectionReader readConnection, std::string connection, std::string type,
                             std::string id, std::optional<Meta> handed, CancelScope::Token cancel = {});

// What a load ends with when everyone who showed its key has gone.
class ItemLoadCancelled : public std::runtime_error {
 public:
  ItemLoadCancelled() : std::runtime_error("The item is no longer shown") {}
};

// The loading of one item key belongs to the pages that show it: each holds the key's scope, and
// when the last of them goes the scope is cancelled, which aborts what is still out.
std::shared_ptr<CancelScope> itemScope(const std::string& key);
// The live scope of `key`'s pages, if any holds one.
CancelScope::Token itemScopeToken(const std::string& key);

}  // namespace korvel
