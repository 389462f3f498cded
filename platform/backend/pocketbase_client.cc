/*
 * Turns record and sign-in calls into HTTP requests, and the replies into JSON or a
 * ClientException. The RecordService methods forward to free coroutines that build the path, query
 * and body, and these all end in sendOn(), which adds the session's token and judges the reply.
 * Sign-in, refresh and an update of the signed-in user's own record also save to the shared
 * AuthStore, so later requests on the same core use the new session.
 */
#include "platform/backend/pocketbase_client.h"

#include <glib.h>

#include <algorithm>
#include <stdexcept>

#include "platform/backend/record_limits.h"
#include "platform/json/json_document.h"

namespace korvel {

// Walks one object level per dotted part, so "expand.author.name" reads three levels. A missing
// key, a step into something that is not an object (arrays included) or a null at the end gives
// the fallback. The pointer moves through the record without copying it; only the result is a
// copy.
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

// A value of another type is not converted: the number 5 gives the fallback, not "5".
std::string recordString(const nlohmann::json& record, const std::string& dottedKey, const std::string& fallback) {
  auto v = recordValue(record, dottedKey);
  return v.is_string() ? v.get<std::string>() : fallback;
}

// Trailing slashes are dropped because every path added later starts with its own; otherwise the
// joined URL would hold a double slash.
PocketBaseClient::PocketBaseClient(std::string baseUrl, std::shared_ptr<AuthStore> authStore, Options options) {
  while (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.pop_back();
  _core = std::make_shared<detail::BackendCore>(std::move(baseUrl), std::move(authStore), options.limits,
                                                options.maxListRecords);
}

// Only builds the text and sends nothing. Each part is encoded on its own, so a slash or question
// mark in a file name stays inside its segment.
std::string PocketBaseClient::fileUrl(const std::string& collection, const std::string& recordId,
                                      const std::string& fileName) const {
  return _core->baseUrl + "/api/files/" + encodeUriComponent(collection) + "/" + encodeUriComponent(recordId) + "/" +
         encodeUriComponent(fileName);
}

// The parameters are taken by value because the coroutine outlives the calling expression while it
// waits. Its own shared pointer to the core keeps the transport and the AuthStore alive until the
// reply is handled, even if the client is gone by then.
Task<nlohmann::json> PocketBaseClient::sendOn(std::shared_ptr<detail::BackendCore> core, std::string method,
                                              std::string path, std::vector<std::pair<std::string, std::string>> query,
                                              std::optional<HttpBody> body, CancelScope::Token cancel,
                                              bool reuseConnection) {
  std::string url = core->baseUrl + path;
  // The first parameter follows a question mark and the later ones an ampersand: page 2 with
  // perPage 50 gives "?page=2&perPage=50", and an empty query adds nothing.
  char sep = '?';
  for (const auto& [k, v] : query) {
    url += sep + encodeUriComponent(k) + "=" + encodeUriComponent(v);
    sep = '&';
  }
  HttpRequest request;
  request.method = method;
  request.url = url;
  request.headers.emplace_back("Accept-Language", "en-US");
  // A token that has expired or has no readable expiry is left out, so the request goes out
  // without a session instead of with a stale one.
  if (core->authStore->isValid()) request.headers.emplace_back("Authorization", core->authStore->token());
  request.body = std::move(body);
  request.cancel = std::move(cancel);
  request.reuseConnection = reuseConnection;

  HttpResponse response;
  try {
    response = co_await core->http.send(std::move(request));
  } catch (const HttpError& e) {
    // Status 0 marks a failure without an HTTP reply. The cause has to be taken inside this
    // handler, where the HttpError is still current; failureKind() later uses it to tell a timeout
    // from an unreachable server.
    ClientException failure(url, 0, nlohmann::json::object(), e.cancelled(), e.what());
    failure.setCause(std::current_exception());
    throw failure;
  }
  std::string text = response.text();
  // Stays null when the body is empty, so a successful reply without content returns null and
  // callers must check the type before they read keys.
  nlohmann::json data;
  bool readable = true;
  if (!text.empty()) {
    try {
      data = parseJsonDocument(text);
    } catch (const FormatError&) {
      // Only noted here, because the status is judged first: a 502 with an HTML page must be
      // reported as a 502 with an empty map, not as an unreadable reply.
      readable = false;
    }
  }
  if (response.status >= 400 || response.status == 0) {
    throw ClientException(url, response.status, data.is_object() ? std::move(data) : nlohmann::json::object());
  }
  if (!readable) {
    // A success status with a body that is not JSON (a proxy's page, a cut-off reply, a bomb).
    throw ClientException(url, response.status, nlohmann::json::object(), false, "The reply is not valid JSON");
  }
  co_return data;
}

namespace {

std::string recordsPath(const std::string& collection) {
  return "/api/collections/" + encodeUriComponent(collection) + "/records";
}

// Without files the body is JSON, and a null body becomes "{}". With files every field becomes a
// form part of its own ahead of the files; a body that is not an object then adds no parts.
std::optional<HttpBody> bodyFor(const nlohmann::json& body, const std::vector<FileUpload>& files) {
  if (files.empty()) return HttpBody::json(body.is_null() ? "{}" : body.dump());
  std::vector<MultipartPart> parts;
  if (body.is_object()) {
    for (auto it = body.begin(); it != body.end(); ++it) {
      const auto& v = it.value();
      // Strings go in raw because dump() would wrap them in quotes: "Ann" is sent as Ann, while
      // true, 5 or an array is sent as its JSON text.
      parts.push_back(MultipartPart{it.key(), v.is_string() ? v.get<std::string>() : v.dump(), std::nullopt});
    }
  }
  for (const auto& f : files) parts.push_back(MultipartPart{f.field, f.bytes, f.fileName, f.contentType});
  return HttpBody::multipart(parts);
}

// Has the same shape as a server's own 404 reply, so callers handle an empty search and a missing
// record alike, and failureMessage() finds the text under "message".
ClientException notFound(const std::string& url) {
  nlohmann::json body{{"code", 404}, {"message", "The requested resource wasn't found."}, {"data", nlohmann::json::object()}};
  return ClientException(url, 404, body);
}

HttpBody credentialsBody(const std::string& identity, const std::string& password) {
  nlohmann::json body{{"identity", identity}, {"password", password}};
  return HttpBody::json(body.dump());
}

using Core = std::shared_ptr<detail::BackendCore>;
using Cancel = CancelScope::Token;

// The filter is measured before anything is sent. Its size is in bytes, so a letter such as é
// counts as two in UTF-8.
Task<ResultList> listOn(Core core, std::string collection, Cancel cancel, ListOptions o) {
  // A server refuses a longer filter; callers with many ids send them in parts.
  if (o.filter.size() > kFilterMaxChars)
    throw std::length_error("The filter is too long for the server: " + std::to_string(o.filter.size()) + " of at most " +
                            std::to_string(kFilterMaxChars) + " characters.");
  // The page and its size are always sent; the other parameters go only when set, which leaves the
  // server's defaults in force.
  std::vector<std::pair<std::string, std::string>> q{{"page", std::to_string(o.page)}, {"perPage", std::to_string(o.perPage)}};
  if (!o.filter.empty()) q.emplace_back("filter", o.filter);
  if (!o.sort.empty()) q.emplace_back("sort", o.sort);
  if (!o.expand.empty()) q.emplace_back("expand", o.expand);
  if (o.skipTotal) q.emplace_back("skipTotal", "1");
  auto data = co_await PocketBaseClient::sendOn(core, std::string("GET"), recordsPath(collection), q, std::nullopt, cancel);
  co_return readResultList(data, core->baseUrl + recordsPath(collection));
}

// Fetches page after page until one comes back short. With a batch of 200 and 450 records the
// pages hold 200, 200 and 50, and the third ends the loop; with exactly 400 records a third, empty
// page does.
Task<std::vector<nlohmann::json>> fullListOn(Core core, std::string collection, Cancel cancel, std::string filter,
                                             std::string sort, std::string expand, int batch) {
  // A server gives at most kPerPageMax a page: a larger batch would read as a short last page.
  batch = std::clamp(batch, 1, kPerPageMax);
  std::vector<nlohmann::json> all;
  for (int page = 1;; ++page) {
    // The total is skipped because the end is found from the page length. The texts are copied,
    // not moved, since the next round needs them again.
    ListOptions options{page, batch, filter, sort, expand, true};
    auto list = co_await listOn(core, collection, cancel, std::move(options));
    size_t n = list.items.size();
    // A backend that answers full pages for ever must not grow this without bound.
    if (all.size() + n > core->maxListRecords)
      throw ClientException(core->baseUrl + recordsPath(collection), 200, nlohmann::json::object(), false,
                            "The list holds more than " + std::to_string(core->maxListRecords) + " records");
    for (auto& item : list.items) all.push_back(std::move(item));
    // This test relies on the batch being at least 1: with 0 no page could be shorter than the
    // batch, and an empty page would not end the loop.
    if (n < size_t(batch)) break;
  }
  co_return all;
}

// Asks for a single page of one record. A search without a match is a successful reply with an
// empty list, so the 404 is raised here to spare callers a null result.
Task<nlohmann::json> firstOn(Core core, std::string collection, Cancel cancel, std::string filter, std::string expand) {
  ListOptions options{1, 1, filter, {}, expand, true};
  auto list = co_await listOn(core, collection, cancel, std::move(options));
  if (list.items.empty()) throw notFound(core->baseUrl + recordsPath(collection));
  co_return list.items.front();
}

// The id is encoded as one segment, so a slash in it cannot lead to a different path.
Task<nlohmann::json> getOneOn(Core core, std::string collection, Cancel cancel, std::string id, std::string expand) {
  std::vector<std::pair<std::string, std::string>> q;
  if (!expand.empty()) q.emplace_back("expand", expand);
  co_return co_await PocketBaseClient::sendOn(core, std::string("GET"), recordsPath(collection) + "/" + encodeUriComponent(id), q,
                                              std::nullopt, cancel);
}

Task<nlohmann::json> createOn(Core core, std::string collection, Cancel cancel, nlohmann::json body,
                              std::vector<FileUpload> files, std::string expand) {
  std::vector<std::pair<std::string, std::string>> q;
  if (!expand.empty()) q.emplace_back("expand", expand);
  // A create that names its record id fails a second time instead of making a twin.
  bool namesItsId = body.is_object() && body.contains("id");
  co_return co_await PocketBaseClient::sendOn(core, std::string("POST"), recordsPath(collection), q, bodyFor(body, files),
                                              cancel, namesItsId);
}

// Sends the change, then brings the session's copy of the record up to date if the signed-in user
// was the one changed. Callers get the server's record as it came, without the merge made for the
// store.
Task<nlohmann::json> updateOn(Core core, std::string collection, Cancel cancel, std::string id, nlohmann::json body,
                              std::vector<FileUpload> files, std::string expand) {
  std::vector<std::pair<std::string, std::string>> q;
  if (!expand.empty()) q.emplace_back("expand", expand);
  auto record = co_await PocketBaseClient::sendOn(core, std::string("PATCH"),
                                                  recordsPath(collection) + "/" + encodeUriComponent(id), q,
                                                  bodyFor(body, files), cancel, true);
  AuthStore& auth = *core->authStore;
  // Read only after the reply, so a sign-out or a change of user during the wait is seen: the ids
  // then differ and the old user's record is not written back. This is a reference into the store,
  // so the merged record must be complete before save() replaces what it refers to.
  const auto& own = auth.record();
  // Callers may name a collection by its name or by its id, so either may match. The record id
  // alone would not do, because another collection could hold the same one.
  bool ownRecord = own.is_object() && own.value("id", std::string()) == id &&
                   (own.value("collectionName", std::string()) == collection || own.value("collectionId", std::string()) == collection);
  if (ownRecord && record.is_object()) {
    nlohmann::json merged = record;
    // The reply holds only the relations this call asked to expand. If the session has "team"
    // expanded and the reply has "plan", the saved record keeps both; where both have a key, the
    // reply's value wins.
    nlohmann::json expandMap = own.contains("expand") && own["expand"].is_object() ? own["expand"] : nlohmann::json::object();
    if (record.contains("expand") && record["expand"].is_object()) expandMap.update(record["expand"]);
    if (!expandMap.empty()) merged["expand"] = expandMap;
    // Passing the current token back unchanged keeps its received time, so a profile edit does not
    // postpone the next refresh.
    auth.save(auth.token(), merged);
  }
  co_return record;
}

// The reply's content is ignored; a refusal still reaches the caller as the exception from
// sendOn().
Task<void> removeOn(Core core, std::string collection, Cancel cancel, std::string id) {
  co_await PocketBaseClient::sendOn(core, std::string("DELETE"), recordsPath(collection) + "/" + encodeUriComponent(id), {},
                                    std::nullopt, cancel);
}

Task<nlohmann::json> authOn(Core core, std::string collection, Cancel cancel, std::string identity, std::string password) {
  auto data = co_await PocketBaseClient::sendOn(core, std::string("POST"),
                                                "/api/collections/" + encodeUriComponent(collection) + "/auth-with-password",
                                                {}, credentialsBody(identity, password), cancel, true);
  // Checked before the store is touched, so a reply without a token leaves the earlier session in
  // place. The status of 200 makes failureKind() report it as Unreadable.
  if (!data.is_object() || !data.contains("token") || !data["token"].is_string())
    throw ClientException(core->baseUrl, 200, nlohmann::json::object(), false, "The reply holds no token");
  nlohmann::json record = data.contains("record") && data["record"].is_object() ? data["record"] : nlohmann::json::object();
  // save() tells the listeners before it returns, so they know the new session before the caller
  // receives the data. A reply without a record is saved with an empty one.
  core->authStore->save(data["token"].get<std::string>(), record);
  co_return data;
}

// Trades the current token for a new one. Unlike sign-in it insists on a record too, since saving
// an empty one would wipe the user data already held.
Task<nlohmann::json> refreshOn(Core core, std::string collection, Cancel cancel) {
  // This has to be a copy: token() returns a reference, which would follow any change made during
  // the wait and make the later comparison always true.
  std::string sent = core->authStore->token();
  auto data = co_await PocketBaseClient::sendOn(core, std::string("POST"),
                                                "/api/collections/" + encodeUriComponent(collection) + "/auth-refresh",
                                                {}, HttpBody::json("{}"), cancel, true);
  if (!data.is_object() || !data.contains("token") || !data["token"].is_string() || !data.contains("record") ||
      !data["record"].is_object())
    throw ClientException(core->baseUrl, 200, nlohmann::json::object(), false, "The reply holds no token and record");
  // The result is stored only if the session is still the one that was sent. After a sign-out
  // during the wait the token is empty, the comparison fails, and the late reply does not sign the
  // user back in.
  if (core->authStore->token() == sent) core->authStore->save(data["token"].get<std::string>(), data["record"]);
  co_return data;
}

// Building the body through the JSON library escapes quotes and backslashes in the address.
Task<void> resetOn(Core core, std::string collection, Cancel cancel, std::string email) {
  co_await PocketBaseClient::sendOn(core, std::string("POST"),
                                    "/api/collections/" + encodeUriComponent(collection) + "/request-password-reset", {},
                                    HttpBody::json(nlohmann::json{{"email", email}}.dump()), cancel, true);
}

}  // namespace

// Like the methods below, this is a plain function that passes copies to a free coroutine. The
// task holds no pointer to the service, so a temporary RecordService may be gone before it
// finishes.
Task<nlohmann::json> RecordService::authRefresh() { return refreshOn(_core, _collection, _cancel); }

Task<void> RecordService::requestPasswordReset(std::string email) {
  return resetOn(_core, _collection, _cancel, std::move(email));
}

Task<ResultList> RecordService::getList(ListOptions options) { return listOn(_core, _collection, _cancel, std::move(options)); }

// Nothing is handed over until the last page has arrived: a failure on page 3 also discards pages
// 1 and 2.
Task<std::vector<nlohmann::json>> RecordService::getFullList(std::string filter, std::string sort, std::string expand,
                                                             int batch) {
  return fullListOn(_core, _collection, _cancel, std::move(filter), std::move(sort), std::move(expand), batch);
}

Task<nlohmann::json> RecordService::getFirstListItem(std::string filter, std::string expand) {
  return firstOn(_core, _collection, _cancel, std::move(filter), std::move(expand));
}

Task<nlohmann::json> RecordService::getOne(std::string id, std::string expand) {
  return getOneOn(_core, _collection, _cancel, std::move(id), std::move(expand));
}

Task<nlohmann::json> RecordService::create(nlohmann::json body, std::vector<FileUpload> files, std::string expand) {
  return createOn(_core, _collection, _cancel, std::move(body), std::move(files), std::move(expand));
}

Task<nlohmann::json> RecordService::update(std::string id, nlohmann::json body, std::vector<FileUpload> files,
                                           std::string expand) {
  return updateOn(_core, _collection, _cancel, std::move(id), std::move(body), std::move(files), std::move(expand));
}

Task<void> RecordService::remove(std::string id) { return removeOn(_core, _collection, _cancel, std::move(id)); }

// Success changes the store behind the shared core, so every other service on that core sends the
// new token from its next request on.
Task<nlohmann::json> RecordService::authWithPassword(std::string identity, std::string password) {
  return authOn(_core, _collection, _cancel, std::move(identity), std::move(password));
}

}  // namespace korvel
