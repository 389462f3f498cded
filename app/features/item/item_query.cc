#include "app/features/item/item_query.h"

#include <glib.h>

#include <stdexcept>

#include "app/engine/base_connection_service.h"

namespace korvel {
namespace {
std::string escaped(const std::string& part) {
  gchar* e = g_uri_escape_string(part.c_str(), nullptr, FALSE);
  std::string out = e;
  g_free(e);
  return out;
}
}  // namespace

std::string itemQueryKey(const std::string& connection, const std::string& type, const std::string& id) {
  return "item/" + escaped(connection) + "/" + escaped(type) + "/" + escaped(id);
}

Task<ConnectionRaw> loadItem(ConnectionReader readConnection, std::string connection, std::string type,
                             std::string id, std::optional<Meta> handed) {
  // A failure is logged by the screen that shows it: the query may outlive the screen that
  // started it, and nothing is reported for a screen that is gone.
  ConnectionResponse response = co_await readConnection(connection);
  auto service = BaseConnectionService::connectionById(response);
  std::optional<Meta> item = co_await service->getItemById(Meta(id, type));
  if (item) co_return ConnectionRaw{std::move(response), std::move(*item)};
  if (handed) co_return ConnectionRaw{std::move(response), std::move(*handed)};
  throw std::runtime_error("No add-on has this item");
}

}  // namespace korvel
