/*
 * Reads connections and libraries from the backend and turns a connection into the service that
 * talks to its source. A connection is read together with its type record, and both go through
 * connectionById to create, which chooses the implementation by the type's name. Library pages
 * pass through one process-wide cache keyed by page number alone, so a page read through one
 * client is also the answer for another. The overloads without a client borrow the engine's, so
 * the engine must be built before they are called, except for a page already cached.
 */
#include "app/engine/base_connection_service.h"

#include <stdexcept>

#include "app/engine/app_engine.h"
#include "app/features/connection/stremio_connection_service.h"
#include "app/features/connection/types/stremio_config.h"
#include "platform/backend/pocketbase_client.h"

namespace korvel {
namespace {

// A backend value as text, the way the library list reads it: absent or null gives "".
std::string textValue(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return {};
  // A string is taken without quotes, which dump() would add. Other kinds become their JSON text:
  // 5 gives "5" and true gives "true".
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

// The config always ends up as a JSON string, whatever the backend sent: a list such as ["a"] is
// kept as the text of that list, and an absent one as "". A reader of these items has to parse the
// text again to get at the entries.
LibraryRecord libraryListItem(const Json& record) {
  auto types = jsonread::optionalTextList(record, "types").value_or(std::vector<std::string>{});
  return LibraryRecord(textValue(record, "id"), textValue(record, "icon"),
                       textValue(record, "title"), std::move(types),
                       Json(textValue(record, "config")), textValue(record, "connection"),
                       textValue(record, "connectionType"));
}

}  // namespace

Task<ConnectionResponse> BaseConnectionService::connectionByIdRaw(PocketBaseClient& pb,
                                                                 std::string connectionId, CancelScope::Token cancel) {
  Json record = co_await pb.collection("connection", std::move(cancel)).getOne(std::move(connectionId), "type");
  Connection connection = Connection::fromJson(record);
  const Json* expand = jsonread::find(record, "expand");
  // The record's own "type" is only the related id; the full type record sits under "expand".
  const Json* type = expand && expand->is_object() ? jsonread::find(*expand, "type") : nullptr;
  // PocketBase leaves out a relation it could not expand without failing the request, so its
  // absence has to be caught here.
  if (!type) throw FormatError("\"expand.type\": missing");
  co_return ConnectionResponse{std::move(connection), ConnectionTypeRecord::fromJson(*type)};
}

Task<ConnectionResponse> BaseConnectionService::connectionByIdRaw(std::string connectionId, CancelScope::Token cancel) {
  co_return co_await connectionByIdRaw(AppEngine::instance().pb, std::move(connectionId), std::move(cancel));
}

std::shared_ptr<BaseConnectionService> BaseConnectionService::connectionById(
    const ConnectionResponse& response, CancelScope::Token cancel) {
  return create(response.connection, response.connectionTypeRecord, std::move(cancel));
}

std::shared_ptr<BaseConnectionService> BaseConnectionService::create(
    const Connection& connection, const ConnectionTypeRecord& type, CancelScope::Token cancel) {
  // The name is compared on the type record, since connection.type holds the related record's id
  // after a backend read.
  if (type.type != "stremio_addons") throw std::runtime_error("Connection is not supported");
  StremioConfig config = StremioConfig::addonsFromJson(connection.config);
  return std::make_shared<StremioConnectionService>(connection.id, std::move(config), std::move(cancel));
}

Task<LibraryRecordResponse> BaseConnectionService::getLibraries(PocketBaseClient& pb) {
  // The order the connection manager writes, then creation for libraries of equal (or no) order.
  std::vector<Json> records = co_await pb.collection("library").getFullList({}, "+order,created");
  std::vector<LibraryRecord> libraries;
  libraries.reserve(records.size());
  for (const Json& record : records) libraries.push_back(LibraryRecord::fromJson(record));
  co_return LibraryRecordResponse(std::move(libraries));
}

Task<LibraryRecordResponse> BaseConnectionService::getLibraries() {
  co_return co_await getLibraries(AppEngine::instance().pb);
}

// Built at first use and kept for the rest of the process. The map has no lock, so its callers
// must stay on one thread.
std::map<std::string, LibraryListPage>& BaseConnectionService::_libraryListCache() {
  static std::map<std::string, LibraryListPage> cache;
  return cache;
}

// Clears the map only: a page already held by libraryListProvider stays there until that provider
// is refreshed.
void BaseConnectionService::forgetLibraryLists() { _libraryListCache().clear(); }

Task<LibraryListPage> BaseConnectionService::libraryList(PocketBaseClient& pb, int page) {
  const std::string key = std::to_string(page);
  if (auto it = _libraryListCache().find(key); it != _libraryListCache().end())
    co_return it->second;

  ListOptions options;
  options.page = page;
  options.sort = "+order";
  ResultList list = co_await pb.collection("library").getList(options);

  LibraryListPage result;
  // The counts are the backend's and include the libraries skipped below. If 2 of 30 records are
  // skipped, items has 28 while totalItems still counts all 30, so paging must go by totalPages
  // and not by the size of items.
  result.page = list.page;
  result.perPage = list.perPage;
  result.totalItems = list.totalItems;
  result.totalPages = list.totalPages;
  for (const Json& record : list.items) {
    if (textValue(record, "connectionType") == "telegram") continue;
    result.items.push_back(libraryListItem(record));
  }
  // Two calls racing for the same page both fetch; the first stored stays.
  auto [it, inserted] = _libraryListCache().emplace(key, std::move(result));
  co_return it->second;
}

Task<LibraryListPage> BaseConnectionService::libraryList(int page) {
  // A cached page needs no backend, nor an engine to reach it.
  if (auto it = _libraryListCache().find(std::to_string(page)); it != _libraryListCache().end())
    co_return it->second;
  co_return co_await libraryList(AppEngine::instance().pb, page);
}

// The loader goes through the page cache, so running it again gives new data only if
// forgetLibraryLists ran first.
std::shared_ptr<Provider<LibraryListPage>> libraryListProvider() {
  static std::shared_ptr<Provider<LibraryListPage>> provider =
      Provider<LibraryListPage>::create([] { return BaseConnectionService::libraryList(1); });
  return provider;
}

}  // namespace korvel
