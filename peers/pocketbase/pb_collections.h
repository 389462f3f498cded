#pragma once
// The collections the stand-in serves: fields, relations and access, the same facts that
// backend/pb_schema.json gives a real server.
#include <string>
#include <string_view>
#include <vector>

namespace korvel::peers::pb {

enum class FieldType { Text, Number, Bool, Email, Json, Relation, File, Date, AutoDate, Password };

struct FieldDef {
  std::string name;
  FieldType type = FieldType::Text;
  bool required = false;
  std::string relationTo;       // collection name, for relations
  bool cascadeDelete = false;   // relations: deleting the target deletes this record
  bool onlyInt = false;         // numbers
  bool hidden = false;          // never returned
  // Files: the types accepted (sniffed from the bytes, not taken from the request) and the
  // largest size in bytes; empty or 0: any.
  std::vector<std::string> mimeTypes;
  size_t maxSize = 0;
};

// Who may do an operation, as the collection's rule expresses it.
enum class Access {
  Nobody,    // null rule: superusers only
  Anyone,    // ""
  SignedIn,  // @request.auth.id != ""
  Self,      // id = @request.auth.id (the users collection)
  Owner,     // user = @request.auth.id
};

struct CollectionDef {
  std::string id;
  std::string name;
  bool auth = false;
  std::string idPattern;  // ECMAScript regular expression the whole id must match
  std::vector<FieldDef> fields;
  Access list = Access::Nobody, view = Access::Nobody, create = Access::Nobody, update = Access::Nobody,
         remove = Access::Nobody;

  const FieldDef* field(std::string_view fieldName) const;
};

const std::vector<CollectionDef>& collections();
// By name or by id; nullptr when unknown.
const CollectionDef* findCollection(std::string_view nameOrId);

inline constexpr size_t kAvatarMaxSize = 5242880;
inline constexpr const char* kDefaultIdPattern = "^[a-z0-9]{15}$";

}  // namespace korvel::peers::pb
