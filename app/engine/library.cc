/*
 * Converts library records between JSON and objects, and wraps a list of them for output. Reading
 * is strict about every field but the config, which may hold any value.
 */
#include "app/engine/library.h"

namespace korvel {
using namespace jsonread;

LibraryRecord LibraryRecord::fromJson(const Json& json) {
  asObject(json, "library");
  // Reading into locals fixes the order in which fields are checked; the evaluation order of
  // constructor arguments is unspecified.
  std::string id = requiredText(json, "id");
  std::string icon = requiredText(json, "icon");
  std::string title = requiredText(json, "title");
  std::vector<std::string> types = requiredTextList(json, "types");
  Json config = anyValue(json, "config");
  std::string connection = requiredText(json, "connection");
  std::string connectionType = requiredText(json, "connectionType");
  return LibraryRecord(std::move(id), std::move(icon), std::move(title), std::move(types),
                       std::move(config), std::move(connection), std::move(connectionType));
}

OrderedJson LibraryRecord::toJson() const {
  OrderedJson j;
  j["id"] = id;
  j["icon"] = icon;
  j["title"] = title;
  j["types"] = types;
  j["config"] = jsonwrite::any(config);
  j["connection"] = connection;
  j["connectionType"] = connectionType;
  return j;
}

OrderedJson LibraryRecordResponse::toJson() const {
  OrderedJson j;
  // The list is nested under "data" rather than written as a bare array.
  j["data"] = jsonwrite::records(data);
  return j;
}

}  // namespace korvel
