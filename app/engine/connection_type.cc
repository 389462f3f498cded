/*
 * Reads a connection type from JSON and writes it back under the same keys.
 */
#include "app/engine/connection_type.h"

namespace korvel {
using namespace jsonread;

ConnectionTypeRecord ConnectionTypeRecord::fromJson(const Json& json) {
  asObject(json, "connection type");
  std::string title = requiredText(json, "title");
  std::string icon = requiredText(json, "icon");
  std::string type = requiredText(json, "type");
  std::string id = requiredText(json, "id");
  // The constructor takes four strings in a row, so a swapped pair would still compile; keep this
  // order in step with the header.
  return ConnectionTypeRecord(std::move(title), std::move(icon), std::move(type), std::move(id));
}

OrderedJson ConnectionTypeRecord::toJson() const {
  OrderedJson j;
  j["title"] = title;
  j["icon"] = icon;
  j["type"] = type;
  j["id"] = id;
  return j;
}

}  // namespace korvel
