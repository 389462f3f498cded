#pragma once
// Records of the backend collection "library": a titled view onto catalogs of a connection.
#include <string>
#include <vector>

#include "app/engine/jsonable.h"
#include "platform/json/json_fields.h"

namespace korvel {

class LibraryRecord : public Jsonable {
 public:
  LibraryRecord(std::string id, std::string icon, std::string title,
                std::vector<std::string> types, Json config, std::string connection,
                std::string connectionType)
      : id(std::move(id)),
        icon(std::move(icon)),
        title(std::move(title)),
        types(std::move(types)),
        config(std::move(config)),
        connection(std::move(connection)),
        connectionType(std::move(connectionType)) {}

  std::string id;
  std::string icon;   // the icon's code point in decimal
  std::string title;
  std::vector<std::string> types;  // "document", "video", "audio", "photo"
  Json config;        // in practice a list of JSON texts, one per catalog entry
  std::string connection;      // the connection's id
  std::string connectionType;  // the connection type's name, filled by the backend

  static LibraryRecord fromJson(const Json& json);
  OrderedJson toJson() const override;
  bool operator==(const LibraryRecord& o) const {
    return id == o.id && icon == o.icon && title == o.title && types == o.types &&
           config == o.config && connection == o.connection &&
           connectionType == o.connectionType;
  }
};

class LibraryRecordResponse : public Jsonable {
 public:
  explicit LibraryRecordResponse(std::vector<LibraryRecord> data = {}) : data(std::move(data)) {}

  std::vector<LibraryRecord> data;

  OrderedJson toJson() const override;
};

// One page of the library list.
struct LibraryListPage {
  int page = 1;
  int perPage = 30;
  int totalItems = 0;
  int totalPages = 0;
  std::vector<LibraryRecord> items;
};

}  // namespace korvel
