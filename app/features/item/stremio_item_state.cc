/*
 * Connects an item page to a shared, cached query and turns each value of it into the item, error,
 * notice and service the page reads. start() takes the load scope for the key, obtains the query
 * and subscribes; from then on apply() handles the values and emits one change signal for each it
 * accepts. The scope is shared by pages with the same key, while the watch and the service's token
 * belong to this page.
 */
#include "app/features/item/stremio_item_state.h"

#include "platform/core/log.h"

namespace korvel {

StremioItemState::StremioItemState(Input input, ConnectionReader readConnection)
    : _input(std::move(input)), _readConnection(std::move(readConnection)) {}

StremioItemState::~StremioItemState() {
  _subscription.reset();
  _loadScope.reset();
}

std::string StremioItemState::queryKey() const { return itemQueryKey(_input.connection, _input.type, _input.id); }

void StremioItemState::start() {
  if (_query) return;
  // The fetcher captures copies instead of this, because the query can outlive the page that
  // created it.
  auto reader = _readConnection;
  Input in = _input;
  std::string key = queryKey();
  // Taken before the query is requested, so that the fetcher finds a scope under this key when it
  // runs.
  _loadScope = itemScope(key);
  // The query keeps the first fetcher it is given; it finds the scope of whoever shows the key
  // when it runs.
  _query = QueryClient::instance().query<ConnectionRaw>(key, [reader, in, key]() {
    return loadItem(reader, in.connection, in.type, in.id, in.handed, itemScopeToken(key));
  });
  auto watch = _alive.watch();
  _subscription = _query->subscribe([this, watch](const AsyncValue<ConnectionRaw>& value) {
    if (watch) apply(value);
  });
}

void StremioItemState::apply(const AsyncValue<ConnectionRaw>& value) {
  if (value.hasError() && value.exception) {
    // A load aborted because its pages had all gone, seen by a page opened since: load again.
    try {
      std::rethrow_exception(value.exception);
    } catch (const ItemLoadCancelled&) {
      // Another subscriber may already have restarted the load, hence the fetching check.
      // Returning here keeps the cancellation from being shown as an error.
      if (!_query->fetching()) _query->refetch();
      return;
    } catch (...) {
    }
  }
  if (value.hasError()) {
    // The same error text arriving again is not logged twice.
    if (_error != value.error) log("Failed to load an item: " + value.error);
    _error = value.error;
  } else {
    _error.reset();
  }
  // Tested apart from the error, since a value can carry both: the item then stays shown beside
  // the failure.
  if (value.data) {
    _result = value.data->item;
    _notice = value.data->notice;
    // The service is kept while the connection is unchanged, so a refetch does not replace an
    // object others may hold.
    if (!_serviceFor || !(*_serviceFor == value.data->connectionResponse)) {
      try {
        _service = BaseConnectionService::connectionById(value.data->connectionResponse, _scope.token());
        // Set only after the build succeeded, so a failed build is tried again with the next
        // value.
        _serviceFor = value.data->connectionResponse;
      } catch (const std::exception& e) {
        log(std::string("Failed to build the connection's service: ") + e.what());
        _error = e.what();
      }
    }
  }
  _changed.emit();
}

void StremioItemState::retry() {
  if (_query && !_query->fetching()) _query->refetch();
}

bool StremioItemState::showsSeasonSelector() const {
  return _result && _result->type == "series" && _result->videos && !_result->videos->empty();
}

bool StremioItemState::playOpensStreams() const {
  const auto& shown = itemShown();
  if (!shown) return false;
  // A handed film can open streams at once; a handed series has to wait for the loaded result.
  return !(shown->type == "series" && !_result);
}

}  // namespace korvel
