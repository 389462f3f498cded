/*
 * Drives one library list as a chain of reads. The connection query's value builds the service;
 * the service starts the filter read and opens the paged items query, whose pages are flattened
 * into _allItems. That query is looked up by library id and filters, so a change of filters goes
 * through buildItemsQuery() again. The steps report through the one change signal.
 */
#include "app/features/library_list/library_list_state.h"

#include "app/features/library_list/browse_keys.h"
#include "platform/backend/client_exception.h"
#include "platform/backend/failure_message.h"

namespace korvel {

std::shared_ptr<Query<ConnectionResponse>> connectionQuery(QueryClient& queries, std::shared_ptr<LibrarySource> source,
                                                           const std::string& connectionId) {
  // The reader captures the source by value, not a list, because the shared query can outlive the
  // list that first asked for it.
  return queries.query<ConnectionResponse>(connectionQueryKey(connectionId), [source, connectionId]() {
    return source->connectionByIdRaw(connectionId);
  });
}

LibraryListState::LibraryListState(std::shared_ptr<LibrarySource> source, LibraryRecord library,
                                   std::vector<ConnectionFilterItem> fixedFilters, bool isGrid, QueryClient& queries)
    : _source(std::move(source)), _library(std::move(library)), _fixed(std::move(fixedFilters)), _isGrid(isGrid),
      _queries(queries) {
  _connectionQuery = connectionQuery(_queries, _source, _library.connection);
  _connectionSub = _connectionQuery->subscribe([this](const AsyncValue<ConnectionResponse>& v) { onConnection(v); });
}

// The subscriptions go first, since their callbacks hold a raw this.
LibraryListState::~LibraryListState() {
  _itemsSub.reset();
  _connectionSub.reset();
}

std::string LibraryListState::connectionFailureText() const {
  std::string text = "Something went wrong while loading library\n";
  if (!_connection.exception) return text;
  return text + failureMessage(_connection.exception);
}

// Later values update _connection but do not rebuild the service, and a failed build is kept in
// _serviceError and not tried again.
void LibraryListState::onConnection(const AsyncValue<ConnectionResponse>& value) {
  _connection = value;
  if (value.hasData() && !_service && !_serviceError) {
    try {
      _service = _source->connectionById(*value.data);
    } catch (const std::exception& e) {
      _serviceError = std::string("Error ") + e.what();
    }
    if (_service) {
      if (!_filtersStarted) {
        _filtersStarted = true;
        // The filters belong to this list alone: leaving it aborts their reads. The items'
        // client is not tied to it, as their pages are shared with other screens.
        std::shared_ptr<BaseConnectionService> own;
        try {
          own = _source->connectionById(*value.data, _scope.token());
        } catch (const std::exception&) {
        }
        if (own) spawn(loadFilters(this, _alive.watch(), own, _library));
      }
      buildItemsQuery();
    }
  }
  _changed.emit();
}

// Static, with its arguments by value, because it may resume after the list is gone: self is
// touched only once watch has been checked. A failed read stores an empty vector, which differs
// from the nullopt that means not loaded yet.
Task<void> LibraryListState::loadFilters(LibraryListState* self, Alive::Watch watch,
                                         std::shared_ptr<BaseConnectionService> service, LibraryRecord library) {
  std::vector<ConnectionFilter> filters;
  try {
    filters = co_await service->getFilters(library);
  } catch (const std::exception&) {
    // A library whose filters cannot be read simply offers none.
  }
  if (!watch) co_return;
  self->_offered = std::move(filters);
  self->_changed.emit();
}

std::vector<ConnectionFilterItem> LibraryListState::allFilters() const {
  auto all = _fixed;
  all.insert(all.end(), _chosen.begin(), _chosen.end());
  return all;
}

std::string LibraryListState::itemsKey() const { return itemsQueryKey(_library.id, allFilters()); }

// Does nothing until the service exists; filters set before then are kept and used when
// onConnection() calls this.
void LibraryListState::buildItemsQuery() {
  if (!_service) return;
  std::string key = itemsKey();
  auto service = _service;
  auto library = _library;
  auto filters = allFilters();
  auto query = _queries.pagedQuery<PagePaginatedResult, int64_t>(
      key,
      [service, library, filters](const int64_t& page) { return service->getItems(library, filters, page); }, 0,
      [](const PagePaginatedResult& last, const std::vector<PagePaginatedResult>& pages) -> std::optional<int64_t> {
        // Paging ends on an empty page only; the page's own "hasMore" is not trusted.
        if (last.items.empty()) return std::nullopt;
        // Page numbers start at 0, so with two pages held the next one asked for is 2.
        return int64_t(pages.size());
      });
  if (query == _items) return;
  _itemsSub.reset();
  _items = query;
  // Both are reset before subscribing, because onItems() continues from _pagesCounted. With an old
  // count of 2, a query already holding 4 pages would add only its last two, behind the old items.
  _allItems.clear();
  _pagesCounted = 0;
  _itemsSub = _items->subscribe([this](const PagedState<PagePaginatedResult>& s) { onItems(s); });
}

// Appends only pages not yet counted: with 2 counted and 3 present, just the third. Fewer pages
// than counted means the query started over, so the list is rebuilt from its first page.
void LibraryListState::onItems(const PagedState<PagePaginatedResult>& state) {
  if (state.pages.size() < _pagesCounted) {
    _allItems.clear();
    _pagesCounted = 0;
  }
  for (; _pagesCounted < state.pages.size(); ++_pagesCounted) {
    const auto& page = state.pages[_pagesCounted].items;
    _allItems.insert(_allItems.end(), page.begin(), page.end());
  }
  _changed.emit();
}

bool LibraryListState::answeredEmpty() const {
  if (!_items) return false;
  const auto& s = _items->state();
  return s.status == AsyncStatus::Data && !s.fetchingNextPage && !s.pages.empty() && _allItems.empty();
}

std::string LibraryListState::itemsFailureText() const {
  const auto* s = itemsState();
  return std::string("Something went wrong while loading the library \n") + (s ? s->error : "");
}

void LibraryListState::setChosenFilters(std::vector<ConnectionFilterItem> chosen) {
  _chosen = std::move(chosen);
  buildItemsQuery();
  _changed.emit();
}

void LibraryListState::setFixedFilters(std::vector<ConnectionFilterItem> fixed) {
  if (fixed == _fixed) return;
  _fixed = std::move(fixed);
  buildItemsQuery();
  _changed.emit();
}

// Without an items query only a failed connection read can be repeated. With one, a missing first
// page is refetched, while later pages are asked for next.
void LibraryListState::retry() {
  if (!_items) {
    if (_connectionQuery && _connection.hasError()) _connectionQuery->refetch();
    return;
  }
  if (_items->state().pages.empty()) _items->refetch();
  else _items->fetchNextPage();
}

void LibraryListState::onScroll(double position, double maxExtent) {
  if (!_isGrid || !_items) return;
  const auto& s = _items->state();
  // After an error scrolling asks for nothing more, so the way on is retry().
  if (s.fetchingNextPage || s.status == AsyncStatus::Error) return;
  // With an extent of 2000 this fires from position 1800.
  if (position >= 0.9 * maxExtent) _items->fetchNextPage();
}

}  // namespace korvel
