/*
 * Converts connections between JSON and structs, with the paired structs nesting the JSON of their
 * parts.
 */
#include "app/engine/connection.h"

namespace korvel {
using namespace jsonread;

Connection Connection::fromJson(const Json& json) {
  asObject(json, "connection");
  Connection c;
  c.id = requiredText(json, "id");
  c.title = requiredText(json, "title");
  c.type = requiredText(json, "type");
  // Unlike the three texts above, the config may have any JSON type, so its shape is checked
  // later, when a service is created from it.
  c.config = anyValue(json, "config");
  return c;
}

OrderedJson Connection::toJson() const {
  OrderedJson j;
  j["id"] = id;
  j["title"] = title;
  j["type"] = type;
  j["config"] = jsonwrite::any(config);
  return j;
}

OrderedJson ConnectionResponse::toJson() const {
  OrderedJson j;
  j["connection"] = connection.toJson();
  j["connectionTypeRecord"] = connectionTypeRecord.toJson();
  return j;
}

OrderedJson ConnectionRaw::toJson() const {
  OrderedJson j;
  j["connectionResponse"] = connectionResponse.toJson();
  j["item"] = item.toJson();
  return j;
}

}  // namespace korvel
