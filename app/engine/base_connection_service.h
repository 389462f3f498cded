#pragma once
// The service of one connection, chosen by its connection type, and the backend reads of
// connections and libraries. The add-on client is the only implementation.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/connection.h"
#include "app/engine/library.h"
#include "app/features/connection/types/connection_filter.h"
#include "app/features/connection/types/meta.h"
#include "app/features/connection/types/paginated_result.h"
#include "app/features/connection/types/stream_list.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"
#include "platform/state/provider.h"

namespace korvel {

class PocketBaseClient;

class BaseConnectionService {
 public:
  virtual ~BaseConnectionService() = default;

  std::string connectionId;

  // One page (from 0) of a library's items.
  virtual Task<PagePaginatedResult> getItems(LibraryRecord library,
                                             std::vector<ConnectionFilterItem> filters,
                                             int64_t page) = 0;
  // The full metadata of an item; none when no add-on serves it.
  virtual Task<std::optional<Meta>> getItemById(Meta item) = 0;
  // Streams of an item from every add-on, reported through `callback` as they arrive.
  virtual Task<void> getStreams(Meta item, StreamCallback callback,
                                std::optional<std::string> season) = 0;
  // The filters a library offers.
  virtual Task<std::vector<ConnectionFilter>> getFilters(LibraryRecord library) = 0;

  // Reads a connection with its type expanded. Fails when the type is not expanded.
  // With a token, cancelling it aborts the read.
  static Task<ConnectionResponse> connectionByIdRaw(PocketBaseClient& pb, std::string connectionId,
                                                    CancelScope::Token cancel = {});
  static Task<ConnectionResponse> connectionByIdRaw(std::string connectionId,
                                                    CancelScope::Token cancel = {});  // AppEngine's client

  // With a token, the service's requests belong to its owner: cancelling aborts them.
  static std::shared_ptr<BaseConnectionService> connectionById(const ConnectionResponse& response,
                                                               CancelScope::Token cancel = {});
  // Fails with "Connection is not supported" for any type but "stremio_addons", and when the
  // connection's config is not an object with a list of texts under "addons".
  static std::shared_ptr<BaseConnectionService> create(const Connection& connection,
                                                       const ConnectionTypeRecord& type,
                                                       CancelScope::Token cancel = {});

  // Every library the signed-in user may see, by "order" and then creation (read in batches of 500).
  static Task<LibraryRecordResponse> getLibraries(PocketBaseClient& pb);
  static Task<LibraryRecordResponse> getLibraries();

  // One page of libraries sorted by "+order", without "telegram" ones. A page once read is kept
  // and returned from then on, until a write to libraries or a sign-out forgets them.
  static Task<LibraryListPage> libraryList(PocketBaseClient& pb, int page);
  static Task<LibraryListPage> libraryList(int page);
  static void forgetLibraryLists();

 protected:
  explicit BaseConnectionService(std::string connectionId) : connectionId(std::move(connectionId)) {}

 private:
  static std::map<std::string, LibraryListPage>& _libraryListCache();
};

// The library list's first page, shared by the connection screens; they refresh it after a
// library is created and after the connection list is refreshed.
std::shared_ptr<Provider<LibraryListPage>> libraryListProvider();

}  // namespace korvel
