#pragma once
// A record of the backend collection "connection_type": a kind of content source.
#include <string>

#include "app/engine/jsonable.h"
#include "platform/json/json_fields.h"

namespace korvel {

class ConnectionTypeRecord : public Jsonable {
 public:
  ConnectionTypeRecord(std::string title, std::string icon, std::string type, std::string id)
      : title(std::move(title)), icon(std::move(icon)), type(std::move(type)), id(std::move(id)) {}

  std::string title;
  std::string icon;
  std::string type;  // e.g. "stremio_addons"
  std::string id;

  static ConnectionTypeRecord fromJson(const Json& json);
  OrderedJson toJson() const override;
  bool operator==(const ConnectionTypeRecord& o) const {
    return title == o.title && icon == o.icon && type == o.type && id == o.id;
  }
};

}  // namespace korvel
