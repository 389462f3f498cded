#pragma once
// A record of the backend collection "connection", and the pairs built around it.
#include <string>

#include "app/engine/connection_type.h"
#include "app/features/connection/types/meta.h"
#include "platform/json/json_fields.h"

namespace korvel {

// Read from a backend record, `type` is the related connection_type's id and `config` the
// decoded object. The connection list builds them with the type's name ("stremio_addons") and
// the config re-encoded as JSON text.
struct Connection {
  std::string id;
  std::string title;
  std::string type;
  Json config;  // any value, kept as it is; null when absent

  static Connection fromJson(const Json& json);
  OrderedJson toJson() const;
  bool operator==(const Connection&) const = default;
};

struct ConnectionResponse {
  Connection connection;
  ConnectionTypeRecord connectionTypeRecord;

  OrderedJson toJson() const;
  bool operator==(const ConnectionResponse&) const = default;
};

// What the item page loads: the connection with its type, and the item.
struct ConnectionRaw {
  ConnectionResponse connectionResponse;
  Meta item;
  // Why the item shown is only what the catalog gave: the add-ons asked for it that failed, in
  // plain words. Not stored.
  std::optional<std::string> notice = std::nullopt;

  OrderedJson toJson() const;
  bool operator==(const ConnectionRaw&) const = default;
};

}  // namespace korvel
