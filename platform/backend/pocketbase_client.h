#pragma once
// A client for PocketBase's records API. Every request carries "Accept-Language: en-US" and, while
// the session is valid, "Authorization: <token>". Failures throw ClientException.
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend/auth_store.h"
#include "platform/backend/client_exception.h"
#include "platform/core/task.h"
#include "platform/http/http_client.h"
#include "platform/http/uri_component.h"

namespace korvel {

struct ResultList {
  int page = 1;
  int perPage = 30;
  int totalItems = 0;
  int totalPages = 0;
  std::vector<nlohmann::json> items;
};

struct ListOptions {
  int page = 1;
  int perPage = 30;
  std::string filter;
  std::string sort;
  std::string expand;
  bool skipTotal = false;
};

struct FileUpload {
  std::string field;
  std::string fileName;
  std::string bytes;
  std::string contentType = "application/octet-stream";
};

class PocketBaseClient;

// The operations on one collection: pb.collection("users").getOne(id).
class RecordService {
 public:
  RecordService(PocketBaseClient& client, std::string collection, CancelScope::Token cancel = {})
      : _client(client), _collection(std::move(collection)), _cancel(std::move(cancel)) {}

  Task<ResultList> getList(ListOptions options = {});
  // Pages of `batch` with totals skipped, until a page comes back short.
  Task<std::vector<nlohmann::json>> getFullList(std::string filter = {}, std::string sort = {}, std::string expand = {},
                                                int batch = 500);
  // The first match; a 404 ClientException when none matches.
  Task<nlohmann::json> getFirstListItem(std::string filter, std::string expand = {});
  Task<nlohmann::json> getOne(std::string id, std::string expand = {});
  // JSON body, or multipart when files are attached.
  Task<nlohmann::json> create(nlohmann::json body, std::vector<FileUpload> files = {}, std::string expand = {});
  // For the signed-in user's own record, the session's record is overlaid with the result and saved.
  Task<nlohmann::json> update(std::string id, nlohmann::json body, std::vector<FileUpload> files = {},
                              std::string expand = {});
  Task<void> remove(std::string id);
  // Stores the token and user record as the session; returns {"token", "record"}.
  Task<nlohmann::json> authWithPassword(std::string identity, std::string password);

  const std::string& name() const { return _collection; }

 private:
  std::string recordsPath() const;
  PocketBaseClient& _client;
  std::string _collection;
  CancelScope::Token _cancel;
};

class PocketBaseClient {
 public:
  PocketBaseClient(std::string baseUrl, std::shared_ptr<AuthStore> authStore);

  // With a token: cancelling it aborts the calls (their ClientException has isAbort set).
  RecordService collection(std::string name, CancelScope::Token cancel = {}) {
    return RecordService(*this, std::move(name), std::move(cancel));
  }
  AuthStore& authStore() { return *_authStore; }
  const std::string& baseUrl() const { return _baseUrl; }

  // "{base}/api/files/{collection}/{recordId}/{fileName}"
  std::string fileUrl(const std::string& collection, const std::string& recordId, const std::string& fileName) const;

  // One request to `path` (starting with "/api/"), query pairs URI-encoded. Returns the JSON reply
  // (null for an empty body).
  // `reuseConnection`: a resend of this request would be harmless (see HttpRequest).
  Task<nlohmann::json> send(std::string method, std::string path, std::vector<std::pair<std::string, std::string>> query = {},
                            std::optional<HttpBody> body = std::nullopt, CancelScope::Token cancel = {},
                            bool reuseConnection = false);

  // Connect and inactivity limits of every backend request (a time-out is a ClientException with
  // status 0).
  const HttpLimits& limits() const { return _http.limits(); }
  void setLimits(HttpLimits limits) { _http.setLimits(limits); }

 private:
  std::string _baseUrl;
  std::shared_ptr<AuthStore> _authStore;
  HttpClient _http;
};

// Reads a record by dotted key ("expand.type.type"), with a default when missing.
nlohmann::json recordValue(const nlohmann::json& record, const std::string& dottedKey,
                           const nlohmann::json& fallback = nullptr);
std::string recordString(const nlohmann::json& record, const std::string& dottedKey, const std::string& fallback = "");

}  // namespace korvel
