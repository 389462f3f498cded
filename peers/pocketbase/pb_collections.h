#pragma once
// The collections the stand-in serves, read from a PocketBase schema file (the collections
// export that backend/pb_schema.json is): fields with their options, indexes, the five API rules
// and the auth options. Nothing about a collection is written here.
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::peers::pb {

enum class FieldType { Text, Number, Bool, Email, Url, Json, Relation, File, Date, AutoDate, Password, Select };

struct FieldDef {
  std::string name;
  FieldType type = FieldType::Text;
  bool required = false;
  bool hidden = false;
  std::optional<double> min, max;  // text and password: characters; number: the value
  std::string pattern;             // text: a regular expression the value must match
  std::string autogeneratePattern;  // text: what a create that leaves it empty gets
  std::string relationTo;          // relations: the target collection's name
  bool cascadeDelete = false;
  int maxSelect = 1;               // relations, files and selects
  bool onlyInt = false;            // numbers
  std::vector<std::string> mimeTypes;  // files: judged by the bytes; empty: any
  size_t maxSize = 0;              // files and JSON, in bytes (0: the server's default)
  std::vector<std::string> thumbs;     // files: the "WxH" sizes ?thumb= may ask for
  std::vector<std::string> values;     // selects
  bool onCreate = false, onUpdate = false;  // autodates
};

struct IndexColumn {
  std::string field;
  bool noCase = false;  // COLLATE NOCASE
};
struct IndexDef {
  bool unique = false;
  std::vector<IndexColumn> columns;
  std::string skipsEmpty;  // a "WHERE `f` != ''" index leaves records with an empty f out
};

struct CollectionDef {
  std::string id;
  std::string name;
  bool auth = false;
  std::string idPattern;   // the id field's pattern
  size_t idMin = 15, idMax = 15;
  std::vector<FieldDef> fields;  // without "id"
  std::vector<IndexDef> indexes;
  // API rules: nothing means superusers only, "" everybody, else a filter.
  std::optional<std::string> listRule, viewRule, createRule, updateRule, deleteRule;
  // Auth collections.
  long tokenDuration = 0;
  std::vector<std::string> identityFields;
  bool passwordAuth = false;

  const FieldDef* field(std::string_view fieldName) const;
  // The single-column unique index on `fieldName`, if any.
  const IndexDef* uniqueIndexOn(std::string_view fieldName) const;
};

class Schema {
 public:
  // Throws std::runtime_error naming what is wrong with the file.
  static std::shared_ptr<const Schema> fromFile(const std::string& path);
  static std::shared_ptr<const Schema> fromJson(const nlohmann::json& collections);
  // backend/pb_schema.json of this source tree.
  static std::shared_ptr<const Schema> standard();
  static std::string standardPath();

  const std::vector<CollectionDef>& collections() const { return _collections; }
  // By name or by id; nullptr when unknown.
  const CollectionDef* find(std::string_view nameOrId) const;

 private:
  std::vector<CollectionDef> _collections;
};

// The standard schema's collections.
const std::vector<CollectionDef>& collections();
const CollectionDef* findCollection(std::string_view nameOrId);

// PocketBase's own limits where a field sets none.
inline constexpr size_t kTextMaxDefault = 5000;
inline constexpr size_t kJsonMaxDefault = 5u << 20;
inline constexpr size_t kFilterMaxLength = 3500;
inline constexpr int kPerPageMax = 1000;
inline constexpr int kPerPageDefault = 30;

}  // namespace korvel::peers::pb
