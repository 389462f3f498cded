/*
 * Loads one item for the pages showing it and ties that load to their lifetime. Pages with the
 * same key share one cancel scope through a registry of weak pointers, and loadItem() takes a
 * token to notice that they have gone.
 */
#include "app/features/item/item_query.h"

#include <glib.h>

#include <map>
#include <stdexcept>

#include "app/engine/base_connection_service.h"
#include "app/features/connection/addon_failure.h"
#include "platform/http/uri_component.h"

namespace korvel {
// Without escaping, the parts "a/b", "c" and "a", "b/c" would run together into the same key.
std::string itemQueryKey(const std::string& connection, const std::string& type, const std::string& id) {
  return "item/" + encodeUriComponent(connection) + "/" + encodeUriComponent(type) + "/" + encodeUriComponent(id);
}

// Weak pointers keep the registry from holding a scope alive after its last page lets go.
std::map<std::string, std::weak_ptr<CancelScope>>& scopes() {
  static auto* registry = new std::map<std::string, std::weak_ptr<CancelScope>>();  // lives for the process
  return *registry;
}

std::shared_ptr<CancelScope> itemScope(const std::string& key) {
  auto& slot = scopes()[key];
  if (auto live = slot.lock()) return live;
  auto fresh = std::make_shared<CancelScope>();
  slot = fresh;
  return fresh;
}

// Never creates a scope: without a live one it returns a default token, and it drops an expired
// entry on the way.
CancelScope::Token itemScopeToken(const std::string& key) {
  auto it = scopes().find(key);
  if (it == scopes().end()) return {};
  auto live = it->second.lock();
  if (!live) {
    scopes().erase(it);
    return {};
  }
  return live->token();
}

Task<ConnectionRaw> loadItem(ConnectionReader readConnection, std::string connection, std::string type,
                             std::string id, std::optional<Meta> handed, CancelScope::Token cancel) {
  try {
    ConnectionResponse response = co_await readConnection(connection, cancel);
    auto service = BaseConnectionService::connectionById(response, cancel);
    std::optional<Meta> item;
    std::optional<std::string> notice;
    try {
      item = co_await service->getItemById(Meta(id, type));
    } catch (const AddonsFailed& e) {
      // The catalog's item still shows, with word of who could not be asked.
      if (!handed) throw;
      notice = e.what();
    }
    if (item) co_return ConnectionRaw{std::move(response), std::move(*item)};
    // Reached in two ways: the add-ons failed, and `notice` says so, or they answered without the
    // item, and `notice` stays empty.
    if (handed) co_return ConnectionRaw{std::move(response), std::move(*handed), std::move(notice)};
    throw std::runtime_error("No add-on has this item");
  } catch (const std::exception&) {
    // A failure is logged by the page that shows it; with every page gone there is nothing to tell.
    if (cancel.cancelled()) throw ItemLoadCancelled();
    throw;
  }
}

}  // namespace korvel
