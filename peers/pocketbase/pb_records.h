#pragma once
// The stand-in's records engine, apart from HTTP: storage (in memory, optionally persisted as JSON
// under a data folder), field normalisation and validation as PocketBase does it, access rules,
// list queries with filter/sort/paging, expand, relations and cascades.
#include <nlohmann/json.hpp>

#include <map>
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

std::string nowText();  // "YYYY-MM-DD HH:MM:SS.sssZ" in UTC

class RecordStore {
 public:
  explicit RecordStore(std::string dataDir);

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
  // The user record for a password sign-in by e-mail or username, or nullopt.
  std::optional<std::string> authenticate(const std::string& identity, const std::string& password) const;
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
  bool allowed(Access rule, const CollectionDef& c, const nlohmann::json& stored, const AuthId& auth) const;
  nlohmann::json resolve(const CollectionDef& c, const nlohmann::json& rec, const std::string& path,
                         const AuthId& auth) const;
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
  void checkUsername(const CollectionDef& c, nlohmann::json& rec, bool creating, const nlohmann::json& body,
                     nlohmann::json& errors) const;
  bool emailTaken(const CollectionDef& c, const std::string& email, const std::string& exceptId) const;
  void deriveFields(const CollectionDef& c, nlohmann::json& rec) const;
  nlohmann::json* findMutable(const CollectionDef& c, const std::string& id);
  void eraseWithCascade(const CollectionDef& c, const std::string& id);
  void storeFile(const CollectionDef& c, const std::string& id, const std::string& name, const std::string& bytes);
  void dropFile(const CollectionDef& c, const std::string& id, const std::string& name);
  void load();
  void persist() const;

  std::string _dataDir;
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
