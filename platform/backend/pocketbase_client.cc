#include "platform/backend/pocketbase_client.h"

#include <glib.h>

namespace korvel {

nlohmann::json recordValue(const nlohmann::json& record, const std::string& dottedKey, const nlohmann::json& fallback) {
  const nlohmann::json* cur = &record;
  size_t start = 0;
  while (true) {
    size_t dot = dottedKey.find('.', start);
    std::string part = dottedKey.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!cur->is_object()) return fallback;
    auto it = cur->find(part);
    if (it == cur->end()) return fallback;
    cur = &*it;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return cur->is_null() ? fallback : *cur;
}

std::string recordString(const nlohmann::json& record, const std::string& dottedKey, const std::string& fallback) {
  auto v = recordValue(record, dottedKey);
  return v.is_string() ? v.get<std::string>() : fallback;
}

PocketBaseClient::PocketBaseClient(std::string baseUrl, std::shared_ptr<AuthStore> authStore)
    : _baseUrl(std::move(baseUrl)), _authStore(std::move(authStore)) {
  while (!_baseUrl.empty() && _baseUrl.back() == '/') _baseUrl.pop_back();
}

std::string PocketBaseClient::fileUrl(const std::string& collection, const std::string& recordId,
                                      const std::string& fileName) const {
  return _baseUrl + "/api/files/" + encodeUriComponent(collection) + "/" + encodeUriComponent(recordId) + "/" +
         encodeUriComponent(fileName);
}

Task<nlohmann::json> PocketBaseClient::send(std::string method, std::string path,
                                            std::vector<std::pair<std::string, std::string>> query,
                                            std::optional<HttpBody> body, CancelScope::Token cancel,
                                            bool reuseConnection) {
  std::string url = _baseUrl + path;
  char sep = '?';
  for (const auto& [k, v] : query) {
    url += sep + encodeUriComponent(k) + "=" + encodeUriComponent(v);
    sep = '&';
  }
  HttpRequest request;
  request.method = method;
  request.url = url;
  request.headers.emplace_back("Accept-Language", "en-US");
  if (_authStore->isValid()) request.headers.emplace_back("Authorization", _authStore->token());
  request.body = std::move(body);
  request.cancel = std::move(cancel);
  request.reuseConnection = reuseConnection;

  HttpResponse response;
  try {
    response = co_await _http.send(std::move(request));
  } catch (const HttpError& e) {
    throw ClientException(url, 0, nlohmann::json::object(), e.cancelled(), e.what());
  }
  std::string text = response.text();
  nlohmann::json data = text.empty() ? nlohmann::json(nullptr) : nlohmann::json::parse(text, nullptr, false);
  if (response.status >= 400 || response.status == 0) {
    throw ClientException(url, response.status, data.is_object() ? data : nlohmann::json::object());
  }
  if (data.is_discarded()) {
    // A success status with a body that is not JSON (a proxy's page, a cut-off reply).
    throw ClientException(url, response.status, nlohmann::json::object(), false, "The reply is not valid JSON");
  }
  co_return data;
}

std::string RecordService::recordsPath() const { return "/api/collections/" + encodeUriComponent(_collection) + "/records"; }

namespace {

ResultList readResultList(const nlohmann::json& data, const std::string& url) {
  if (!data.is_object() || !data.contains("items") || !data["items"].is_array())
    throw ClientException(url, 200, nlohmann::json::object(), false, "The reply is not a list of records");
  ResultList out;
  out.page = data.value("page", 1);
  out.perPage = data.value("perPage", 0);
  out.totalItems = data.value("totalItems", 0);
  out.totalPages = data.value("totalPages", 0);
  for (const auto& item : data["items"]) out.items.push_back(item);
  return out;
}

std::optional<HttpBody> bodyFor(const nlohmann::json& body, const std::vector<FileUpload>& files) {
  if (files.empty()) return HttpBody::json(body.is_null() ? "{}" : body.dump());
  std::vector<MultipartPart> parts;
  if (body.is_object()) {
    for (auto it = body.begin(); it != body.end(); ++it) {
      const auto& v = it.value();
      parts.push_back(MultipartPart{it.key(), v.is_string() ? v.get<std::string>() : v.dump(), std::nullopt});
    }
  }
  for (const auto& f : files) parts.push_back(MultipartPart{f.field, f.bytes, f.fileName, f.contentType});
  return HttpBody::multipart(parts);
}

// Kept out of coroutines: g++ 12 mishandles braced JSON literals inside them.
ClientException notFound(const std::string& url) {
  nlohmann::json body{{"code", 404}, {"message", "The requested resource wasn't found."}, {"data", nlohmann::json::object()}};
  return ClientException(url, 404, body);
}

HttpBody credentialsBody(const std::string& identity, const std::string& password) {
  nlohmann::json body{{"identity", identity}, {"password", password}};
  return HttpBody::json(body.dump());
}

}  // namespace

Task<ResultList> RecordService::getList(ListOptions o) {
  std::vector<std::pair<std::string, std::string>> q{{"page", std::to_string(o.page)}, {"perPage", std::to_string(o.perPage)}};
  if (!o.filter.empty()) q.emplace_back("filter", o.filter);
  if (!o.sort.empty()) q.emplace_back("sort", o.sort);
  if (!o.expand.empty()) q.emplace_back("expand", o.expand);
  if (o.skipTotal) q.emplace_back("skipTotal", "1");
  auto data = co_await _client.send(std::string("GET"), recordsPath(), q, std::nullopt, _cancel);
  co_return readResultList(data, _client.baseUrl() + recordsPath());
}

Task<std::vector<nlohmann::json>> RecordService::getFullList(std::string filter, std::string sort, std::string expand,
                                                             int batch) {
  std::vector<nlohmann::json> all;
  for (int page = 1;; ++page) {
    // A named options value: g++ 12 destroys a braced temporary argument of a coroutine twice.
    ListOptions options{page, batch, filter, sort, expand, true};
    auto list = co_await getList(std::move(options));
    size_t n = list.items.size();
    for (auto& item : list.items) all.push_back(std::move(item));
    if (n < size_t(batch)) break;
  }
  co_return all;
}

Task<nlohmann::json> RecordService::getFirstListItem(std::string filter, std::string expand) {
  ListOptions options{1, 1, filter, {}, expand, true};
  auto list = co_await getList(std::move(options));
  if (list.items.empty()) {
    throw notFound(_client.baseUrl() + recordsPath());
  }
  co_return list.items.front();
}

Task<nlohmann::json> RecordService::getOne(std::string id, std::string expand) {
  std::vector<std::pair<std::string, std::string>> q;
  if (!expand.empty()) q.emplace_back("expand", expand);
  co_return co_await _client.send(std::string("GET"), recordsPath() + "/" + encodeUriComponent(id), q, std::nullopt, _cancel);
}

Task<nlohmann::json> RecordService::create(nlohmann::json body, std::vector<FileUpload> files, std::string expand) {
  std::vector<std::pair<std::string, std::string>> q;
  if (!expand.empty()) q.emplace_back("expand", expand);
  // A create that names its record id fails a second time instead of making a twin.
  bool namesItsId = body.is_object() && body.contains("id");
  co_return co_await _client.send(std::string("POST"), recordsPath(), q, bodyFor(body, files), _cancel, namesItsId);
}

Task<nlohmann::json> RecordService::update(std::string id, nlohmann::json body, std::vector<FileUpload> files,
                                           std::string expand) {
  std::vector<std::pair<std::string, std::string>> q;
  if (!expand.empty()) q.emplace_back("expand", expand);
  auto record = co_await _client.send(std::string("PATCH"), recordsPath() + "/" + encodeUriComponent(id), q, bodyFor(body, files),
                                    _cancel, true);
  AuthStore& auth = _client.authStore();
  const auto& own = auth.record();
  bool ownRecord = own.is_object() && own.value("id", std::string()) == id &&
                   (own.value("collectionName", std::string()) == _collection || own.value("collectionId", std::string()) == _collection);
  if (ownRecord && record.is_object()) {
    nlohmann::json merged = record;
    nlohmann::json expandMap = own.contains("expand") && own["expand"].is_object() ? own["expand"] : nlohmann::json::object();
    if (record.contains("expand") && record["expand"].is_object()) expandMap.update(record["expand"]);
    if (!expandMap.empty()) merged["expand"] = expandMap;
    auth.save(auth.token(), merged);
  }
  co_return record;
}

Task<void> RecordService::remove(std::string id) {
  co_await _client.send(std::string("DELETE"), recordsPath() + "/" + encodeUriComponent(id), {}, std::nullopt, _cancel);
}

Task<nlohmann::json> RecordService::authWithPassword(std::string identity, std::string password) {
  auto data = co_await _client.send(std::string("POST"), "/api/collections/" + encodeUriComponent(_collection) + "/auth-with-password",
                                    {}, credentialsBody(identity, password), _cancel, true);
  if (!data.is_object() || !data.contains("token") || !data["token"].is_string())
    throw ClientException(_client.baseUrl(), 200, nlohmann::json::object(), false, "The reply holds no token");
  nlohmann::json record = data.contains("record") && data["record"].is_object() ? data["record"] : nlohmann::json::object();
  _client.authStore().save(data["token"].get<std::string>(), record);
  co_return data;
}

}  // namespace korvel
