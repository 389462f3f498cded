#pragma once
// The state behind one library list (a row on the home and search tabs, or the grid of its
// "Show more" page): its connection read, the add-on client built from it, the offered filters,
// the chosen ones, and the paged items query. No GTK.
#include <sigc++/sigc++.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/base_connection_service.h"
#include "app/engine/library.h"
#include "app/features/connection/types/connection_filter.h"
#include "app/features/connection/types/paginated_result.h"
#include "app/features/library_list/library_source.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/state/query_client.h"

namespace korvel {

using ItemsQuery = PagedQuery<PagePaginatedResult, int64_t>;

// The connection read, shared by every list and search check of the same connection.
std::shared_ptr<Query<ConnectionResponse>> connectionQuery(QueryClient& queries, std::shared_ptr<LibrarySource> source,
                                                           const std::string& connectionId);

class LibraryListState {
 public:
  LibraryListState(std::shared_ptr<LibrarySource> source, LibraryRecord library,
                   std::vector<ConnectionFilterItem> fixedFilters, bool isGrid,
                   QueryClient& queries = QueryClient::instance());
  ~LibraryListState();
  LibraryListState(const LibraryListState&) = delete;
  LibraryListState& operator=(const LibraryListState&) = delete;

  const LibraryRecord& library() const { return _library; }
  bool isGrid() const { return _isGrid; }

  // The connection part.
  const AsyncValue<ConnectionResponse>& connection() const { return _connection; }
  // "Something went wrong while loading library\n" and the backend's message, when the read failed.
  std::string connectionFailureText() const;
  // "Error " and the failure, when the add-on client could not be built from the connection.
  const std::optional<std::string>& serviceError() const { return _serviceError; }
  const std::shared_ptr<BaseConnectionService>& service() const { return _service; }

  // The filters. None until loaded.
  const std::optional<std::vector<ConnectionFilter>>& offeredFilters() const { return _offered; }
  const std::vector<ConnectionFilterItem>& chosenFilters() const { return _chosen; }
  void setChosenFilters(std::vector<ConnectionFilterItem> chosen);
  // A new search text: the fixed filters change and the items follow.
  void setFixedFilters(std::vector<ConnectionFilterItem> fixed);

  // The items.
  const PagedState<PagePaginatedResult>* itemsState() const { return _items ? &_items->state() : nullptr; }
  const std::vector<Meta>& items() const { return _allItems; }
  std::string itemsKey() const;
  // The library has answered and has nothing (for this search): no page still to come, no failure.
  bool answeredEmpty() const;
  // "Something went wrong while loading the library \n" and the failure, when a page failed.
  std::string itemsFailureText() const;
  // Asks the failed page again; the pages already loaded stay.
  void retry();
  // Every vertical scroll movement of the grid: at 90 % of the extent, the next page.
  void onScroll(double position, double maxExtent);

  // Something shown changed.
  sigc::signal<void()>& signalChanged() { return _changed; }

 private:
  void onConnection(const AsyncValue<ConnectionResponse>& value);
  void buildItemsQuery();
  void onItems(const PagedState<PagePaginatedResult>& state);
  static Task<void> loadFilters(LibraryListState* self, Alive::Watch watch, std::shared_ptr<BaseConnectionService> service,
                                LibraryRecord library);
  std::vector<ConnectionFilterItem> allFilters() const;

  std::shared_ptr<LibrarySource> _source;
  LibraryRecord _library;
  std::vector<ConnectionFilterItem> _fixed;
  bool _isGrid;
  QueryClient& _queries;

  AsyncValue<ConnectionResponse> _connection;
  std::shared_ptr<Query<ConnectionResponse>> _connectionQuery;
  Query<ConnectionResponse>::Subscription _connectionSub;
  std::shared_ptr<BaseConnectionService> _service;
  std::optional<std::string> _serviceError;

  std::optional<std::vector<ConnectionFilter>> _offered;
  bool _filtersStarted = false;
  std::vector<ConnectionFilterItem> _chosen;

  std::shared_ptr<ItemsQuery> _items;
  ItemsQuery::Subscription _itemsSub;
  std::vector<Meta> _allItems;
  size_t _pagesCounted = 0;

  sigc::signal<void()> _changed;
  CancelScope _scope;
  Alive _alive;
};

}  // namespace korvel
