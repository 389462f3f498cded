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
#include "platform/backend/result_list.h"
#include "platform/core/task.h"
#include "platform/core/cancel_scope.h"
#include "platform/http/http_client.h"
#include "platform/http/uri_component.h"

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
  HttpClient http;
  size_t maxListRecords;
  BackendCore(std::string url, std::shared_ptr<AuthStore> auth, HttpLimits limits, size_t maxList)
      : baseUrl(std::move(url)), authStore(std::move(auth)), http(clientOptions(limits)), maxListRecords(maxList) {}
  static HttpClient::Options clientOptions(HttpLimits limits) {
    HttpClient::Options o;
    o.maxConns = 16;
    o.maxConnsPerHost = 8;
    o.limits = limits;
    return o;
  }
};
}  // namespace detail

// The operations on one collection: pb.collection("users").getOne(id). Its tasks own what they
// use, so `spawn(pb.collection("x").update(...))` is safe.
class RecordService {
 public:
  RecordService(std::shared_ptr<detail::BackendCore> core, std::string collection, CancelScope::Token cancel = {})
      : _core(std::move(core)), _collection(std::move(collection)), _cancel(std::move(cancel)) {}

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
  // A new token and the record for the session's token; both are stored unless the session has
  // changed while the request was out (that change has the last word). Returns {"token", "record"}.
  Task<nlohmann::json> authRefresh();
  // Asks the server to mail a reset link. It answers alike for addresses it does not know.
  Task<void> requestPasswordReset(std::string email);

  const std::string& name() const { return _collection; }

 private:
  std::shared_ptr<detail::BackendCore> _core;
  std::string _collection;
  CancelScope::Token _cancel;
};

class PocketBaseClient {
 public:
  struct Options {
    // A backend that accepts and never answers, or drips a byte now and then, must not hold a
    // sign-in, the start-up restore or a push for ever: hence a limit on the whole reply too.
    HttpLimits limits{.connectMs = 10000, .inactivityMs = 30000, .totalMs = 60000};
    size_t maxListRecords = 50000;  // full-list reads beyond this fail
  };
  PocketBaseClient(std::string baseUrl, std::shared_ptr<AuthStore> authStore)
      : PocketBaseClient(std::move(baseUrl), std::move(authStore), Options{}) {}
  PocketBaseClient(std::string baseUrl, std::shared_ptr<AuthStore> authStore, Options options);

  // With a token: cancelling it aborts the calls (their ClientException has isAbort set).
  RecordService collection(std::string name, CancelScope::Token cancel = {}) {
    return RecordService(_core, std::move(name), std::move(cancel));
  }
  AuthStore& authStore() const { return *_core->authStore; }
  const std::string& baseUrl() const { return _core->baseUrl; }
  // Connect, inactivity and whole-reply limits of every backend request (a time-out is a
  // ClientException with status 0).
  const HttpLimits& limits() const { return _core->http.limits(); }
  void setLimits(HttpLimits limits) { _core->http.setLimits(limits); }

  // "{base}/api/files/{collection}/{recordId}/{fileName}"
  std::string fileUrl(const std::string& collection, const std::string& recordId, const std::string& fileName) const;

  // One request to `path` (starting with "/api/"), query pairs URI-encoded. Returns the JSON reply
  // (null for an empty body). Every reply is read through the nesting-capped reader.
  // `reuseConnection`: a resend of this request would be harmless (see HttpRequest).
  Task<nlohmann::json> send(std::string method, std::string path, std::vector<std::pair<std::string, std::string>> query = {},
                            std::optional<HttpBody> body = std::nullopt, CancelScope::Token cancel = {},
                            bool reuseConnection = false) {
    return sendOn(_core, std::move(method), std::move(path), std::move(query), std::move(body), std::move(cancel),
                  reuseConnection);
  }
  static Task<nlohmann::json> sendOn(std::shared_ptr<detail::BackendCore> core, std::string method, std::string path,
                                     std::vector<std::pair<std::string, std::string>> query,
                                     std::optional<HttpBody> body = std::nullopt, CancelScope::Token cancel = {},
                                     bool reuseConnection = false);

 private:
  std::shared_ptr<detail::BackendCore> _core;
};


// Reads a record by dotted key ("expand.type.type"), with a default when missing.
nlohmann::json recordValue(const nlohmann::json& record, const std::string& dottedKey,
                           const nlohmann::json& fallback = nullptr);
std::string recordString(const nlohmann::json& record, const std::string& dottedKey, const std::string& fallback = "");

}  // namespace korvel
