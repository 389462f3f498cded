#pragma once
// A client for PocketBase's records API. Every request carries "Accept-Language: en-US" and, while
// the session is valid, "Authorization: <token>". Failures throw ClientException.
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/backend/auth_store.h"
#include "platform/backend/backend_transport.h"
#include "platform/backend/client_exception.h"
#include "platform/backend/result_list.h"
#include "platform/core/task.h"
#include "platform/http/http_client.h"

namespace korvel {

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

namespace detail {
// What every request needs, shared by the client and every RecordService and request it hands
// out, so a request outlives the temporaries that started it.
struct BackendCore {
  std::string baseUrl;
  std::shared_ptr<AuthStore> authStore;
  BackendTransport transport;
  size_t maxListRecords;
  BackendCore(std::string url, std::shared_ptr<AuthStore> auth, BackendLimits limits, size_t maxList)
      : baseUrl(std::move(url)), authStore(std::move(auth)), transport(limits), maxListRecords(maxList) {}
};
}  // namespace detail

// The operations on one collection: pb.collection("users").getOne(id). Its tasks own what they
// use, so `spawn(pb.collection("x").update(...))` is safe.
class RecordService {
 public:
  RecordService(std::shared_ptr<detail::BackendCore> core, std::string collection)
      : _core(std::move(core)), _collection(std::move(collection)) {}

  Task<ResultList> getList(ListOptions options = {});
  // Pages of `batch` with totals skipped, until a page comes back short. A list longer than the
  // client's cap fails rather than paging on for ever.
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
  std::shared_ptr<detail::BackendCore> _core;
  std::string _collection;
};

class PocketBaseClient {
 public:
  struct Options {
    BackendLimits limits;
    size_t maxListRecords = 50000;  // full-list reads beyond this fail
  };
  PocketBaseClient(std::string baseUrl, std::shared_ptr<AuthStore> authStore)
      : PocketBaseClient(std::move(baseUrl), std::move(authStore), Options{}) {}
  PocketBaseClient(std::string baseUrl, std::shared_ptr<AuthStore> authStore, Options options);

  RecordService collection(std::string name) { return RecordService(_core, std::move(name)); }
  AuthStore& authStore() const { return *_core->authStore; }
  const std::string& baseUrl() const { return _core->baseUrl; }
  const BackendLimits& limits() const { return _core->transport.limits(); }

  // "{base}/api/files/{collection}/{recordId}/{fileName}"
  std::string fileUrl(const std::string& collection, const std::string& recordId, const std::string& fileName) const;

  // One request to `path` (starting with "/api/"), query pairs URI-encoded. Returns the JSON reply
  // (null for an empty body). Every reply is read through the nesting-capped reader.
  Task<nlohmann::json> send(std::string method, std::string path, std::vector<std::pair<std::string, std::string>> query = {},
                            std::optional<HttpBody> body = std::nullopt) {
    return sendOn(_core, std::move(method), std::move(path), std::move(query), std::move(body));
  }
  static Task<nlohmann::json> sendOn(std::shared_ptr<detail::BackendCore> core, std::string method, std::string path,
                                     std::vector<std::pair<std::string, std::string>> query,
                                     std::optional<HttpBody> body = std::nullopt);

 private:
  std::shared_ptr<detail::BackendCore> _core;
};


// Reads a record by dotted key ("expand.type.type"), with a default when missing.
nlohmann::json recordValue(const nlohmann::json& record, const std::string& dottedKey,
                           const nlohmann::json& fallback = nullptr);
std::string recordString(const nlohmann::json& record, const std::string& dottedKey, const std::string& fallback = "");

// Percent-encodes a URI component (everything but the unreserved characters).
std::string encodeUriComponent(const std::string& text);

}  // namespace korvel
