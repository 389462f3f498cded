#pragma once
// The stand-in's records engine, apart from HTTP: storage (in memory, optionally persisted as JSON
// under a data folder), field normalisation and validation as PocketBase does it, access rules,
// list queries with filter/sort/paging, expand, relations and cascades.
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <unordered_map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "peers/pocketbase/pb_collections.h"

namespace korvel::peers::pb {

// A failure answered to the client as {"status", "message", "data"}.
struct ApiError : std::runtime_error {
  int status;
  nlohmann::json data;
  ApiError(int status, const std::string& message, nlohmann::json data = nlohmann::json::object())
      : std::runtime_error(message), status(status), data(std::move(data)) {}
  static ApiError notFound() { return ApiError(404, "The requested resource wasn't found."); }
};

struct UploadedFile {
  std::string field;
  std::string fileName;
  std::string bytes;
};

// The signed-in user making a request; no value for a guest.
using AuthId = std::optional<std::string>;

struct ListQuery {
  int page = 1;
  int perPage = 30;
  std::string sort, filter, expand;
  bool skipTotal = false;
};

class Filter;

std::string nowText();  // "YYYY-MM-DD HH:MM:SS.sssZ" in UTC

class RecordStore {
 public:
  RecordStore(std::string dataDir, std::shared_ptr<const Schema> schema);

  const Schema& schema() const { return *_schema; }
  const CollectionDef* findCollection(std::string_view nameOrId) const { return _schema->find(nameOrId); }
  const std::vector<CollectionDef>& collections() const { return _schema->collections(); }

  // HTTP-facing operations: rules applied for `auth`; failures throw ApiError.
  nlohmann::ordered_json list(const CollectionDef& c, const ListQuery& q, const AuthId& auth) const;
  nlohmann::json view(const CollectionDef& c, const std::string& id, const std::string& expand,
                      const AuthId& auth) const;
  nlohmann::json create(const CollectionDef& c, const nlohmann::json& body, const std::vector<UploadedFile>& files,
                        const std::string& expand, const AuthId& auth);
  nlohmann::json update(const CollectionDef& c, const std::string& id, const nlohmann::json& body,
                        const std::vector<UploadedFile>& files, const std::string& expand, const AuthId& auth);
  void remove(const CollectionDef& c, const std::string& id, const AuthId& auth);
  // Validates {"newEmail"} for `userId`; the confirmation mail itself is not modelled.
  void requestEmailChange(const CollectionDef& c, const std::string& userId, const nlohmann::json& body);
  // The record for a password sign-in: the identity is looked up in each identity field in turn,
  // letter case ignored only where that field's unique index says COLLATE NOCASE.
  std::optional<std::string> authenticate(const CollectionDef& c, const std::string& identity,
                                          const std::string& password) const;
  // The record whose `field` holds `value` by that field's unique index (exact unless NOCASE).
  const nlohmann::json* findByUnique(const CollectionDef& c, const std::string& field, const std::string& value) const;
  // The bytes of a file listed on a record.
  std::optional<std::string> file(const CollectionDef& c, const std::string& id, const std::string& name) const;

  // Seeding, bypassing rules (std::invalid_argument on bad input).
  nlohmann::json insert(const CollectionDef& c, nlohmann::json record);
  void setPassword(const std::string& userId, const std::string& password);
  nlohmann::json patch(const CollectionDef& c, const std::string& id, const nlohmann::json& fields);
  void erase(const CollectionDef& c, const std::string& id);

  const nlohmann::json* find(const CollectionDef& c, const std::string& id) const;
  std::vector<nlohmann::json> all(const CollectionDef& c) const;
  // As the given user sees it; nullopt auth with superuser=true sees everything.
  nlohmann::json publicView(const CollectionDef& c, const nlohmann::json& stored, const AuthId& auth,
                            bool superuser) const;

 private:
  // An API rule for `rec`: none is superusers only, "" everybody, else the filter must match
  // (with @request.body.* read from `body`).
  bool allowed(const std::optional<std::string>& rule, const CollectionDef& c, const nlohmann::json& rec,
               const AuthId& auth, const nlohmann::json* body = nullptr) const;
  nlohmann::json resolve(const CollectionDef& c, const nlohmann::json& rec, const std::string& path,
                         const AuthId& auth, const nlohmann::json* body = nullptr) const;
  // Unique indexes: the fields whose values another record already holds.
  void checkUnique(const CollectionDef& c, const nlohmann::json& rec, nlohmann::json& errors) const;
  bool validPath(const CollectionDef& c, const std::string& path) const;
  void expandInto(nlohmann::json& out, const CollectionDef& c, const nlohmann::json& stored,
                  const std::string& expand, const AuthId& auth) const;
  nlohmann::json withExpand(const CollectionDef& c, const nlohmann::json& stored, const std::string& expand,
                            const AuthId& auth) const;
  // Applies body fields and files onto `rec`, collecting validation errors into `errors`.
  void applyFields(const CollectionDef& c, nlohmann::json& rec, const nlohmann::json& body,
                   const std::vector<UploadedFile>& files, bool creating, nlohmann::json& errors,
                   std::vector<std::pair<std::string, std::string>>& newFiles,
                   std::vector<std::string>& droppedFiles);
  void autogenerate(const CollectionDef& c, nlohmann::json& rec) const;
  bool emailTaken(const CollectionDef& c, const std::string& email, const std::string& exceptId) const;
  nlohmann::json* findMutable(const CollectionDef& c, const std::string& id);
  void eraseWithCascade(const CollectionDef& c, const std::string& id);
  void storeFile(const CollectionDef& c, const std::string& id, const std::string& name, const std::string& bytes);
  void dropFile(const CollectionDef& c, const std::string& id, const std::string& name);
  void load();
  void persist() const;

  std::string _dataDir;
  std::shared_ptr<const Schema> _schema;
  mutable std::map<std::string, std::shared_ptr<const Filter>> _rules;  // parsed rule texts
  std::map<std::string, std::vector<nlohmann::json>> _records;  // by collection name, in insertion order
  std::map<std::string, std::string> _files;                    // "collectionId/recordId/name" -> bytes
  // Position of each record by id, per collection. Records are only appended or erased, so the
  // index catches up with appends on lookup and is dropped when a collection loses a record.
  struct IdIndex {
    std::unordered_map<std::string, size_t> positions;
    size_t seen = 0;  // records indexed so far, from the front
  };
  mutable std::map<std::string, IdIndex> _idIndex;
};

}  // namespace korvel::peers::pb
