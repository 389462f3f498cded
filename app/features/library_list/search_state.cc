/*
 * Finds which libraries accept a search and keeps the debounced query text. A load lists the
 * libraries, then starts one check per candidate; the checks run concurrently and add matches to a
 * list their load owns, which is published as a whole whenever it grows or the last check ends.
 * Each load takes a new generation number. After a wait, both coroutines test the lifetime watch
 * before touching the state, and the generation before changing it.
 */
#include "app/features/library_list/search_state.h"

#include "app/features/connection/stremio_connection_service.h"
#include "app/features/library_list/await_query.h"
#include "app/features/library_list/library_list_state.h"
#include "platform/core/log.h"

namespace korvel {

namespace {
constexpr const char* kSearchableType = "stremio_addons";
}

// One load: its own growing result list, and the manifest reads its checks share.
struct SearchState::Load {
  int generation = 0;
  CancelScope::Token cancel;
  std::vector<LibraryRecord> found;
  std::map<std::string, std::shared_ptr<Provider<bool>>> manifests;

  // The provider is made on the first request for a URL and reused after that, so three libraries
  // naming one add-on wait on a single read. The map belongs to the load, so a new load starts
  // with new providers.
  std::shared_ptr<Provider<bool>> manifest(const std::string& url) {
    auto& p = manifests[url];
    if (!p)
      p = Provider<bool>::create([url, cancel = cancel]() -> Task<bool> {
        co_await StremioConnectionService::_getManifest(url, cancel);
        co_return true;
      });
    return p;
  }
};

SearchState::SearchState(std::shared_ptr<LibrarySource> source, QueryClient& queries, unsigned debounceMs)
    : _source(std::move(source)), _queries(queries), _debounce(debounceMs) {}

SearchState::~SearchState() {
  _debounce.cancel();
  _scope.cancel();
}

void SearchState::_onSearchChanged(const std::string& text) {
  _debounce.call([this, text] {
    _queryText = text;
    _changed.emit();
  });
}

void SearchState::clear() {
  // A change still waiting would otherwise put its old text back after the clear.
  _debounce.cancel();
  _queryText.clear();
  _changed.emit();
}

void SearchState::loadLibrariesWhichSupportSearch() {
  auto load = std::make_shared<Load>();
  load->generation = ++_generation;
  load->cancel = _scope.token();
  // Checks of an older load no longer count: the raised generation makes them return before they
  // reach the counter.
  _pending = 0;
  _listing = true;
  spawn(runLoad(this, _alive.watch(), load));
}

void SearchState::publish(const std::shared_ptr<Load>& load) {
  // A newer load owns the list; an older one's late answers are dropped.
  if (load->generation != _generation) return;
  _libraries = LibraryRecordResponse(load->found);
  _changed.emit();
}

Task<void> SearchState::runLoad(SearchState* self, Alive::Watch watch, std::shared_ptr<Load> load) {
  auto source = self->_source;
  std::vector<LibraryRecord> libraries;
  try {
    libraries = (co_await source->getLibraries()).data;
  } catch (const std::exception& e) {
    log(std::string("Search: cannot read the libraries: ") + e.what());
  }
  if (!watch || load->generation != self->_generation) co_return;
  // A failed listing gets here with no libraries, so an empty list is published below and
  // noneSupportsSearch() turns true.
  self->_listing = false;
  for (auto& library : libraries) {
    // The backend may leave the field empty (nothing in a plain server fills it): such a library
    // is judged by its connection's type once that is read.
    if (!library.connectionType.empty() && library.connectionType != kSearchableType) continue;
    // Counted before the spawn, so a check that finishes at once has something to take off.
    ++self->_pending;
    spawn(check(self, watch, load, library));
  }
  self->publish(load);
}

Task<void> SearchState::check(SearchState* self, Alive::Watch watch, std::shared_ptr<Load> load, LibraryRecord library) {
  bool supports = false;
  try {
    auto query = connectionQuery(self->_queries, self->_source, library.connection);
    ConnectionResponse connection = co_await awaitQuery(query);
    if (!watch) co_return;
    if (connection.connectionTypeRecord.type != kSearchableType) throw std::runtime_error("not an add-on connection");
    auto service = self->_source->connectionById(connection, self->_scope.token());
    // Checks of libraries on the same add-on share one manifest read.
    std::vector<std::string> addons;
    try {
      // An unreadable config may leave this list short or empty; getFilters() is asked all the
      // same.
      for (const auto& entry : StremioConnectionService::getConfig(library.config)) addons.push_back(entry.addon);
    } catch (const std::exception&) {
    }
    for (const auto& url : addons) {
      auto manifest = load->manifest(url);
      try {
        co_await manifest->future();
      } catch (const std::exception&) {
      }
      if (!watch) co_return;
    }
    auto filters = co_await service->getFilters(library);
    for (const auto& f : filters)
      if (f.title == "search") supports = true;
  } catch (const std::exception&) {
    // Left out of search silently.
  }
  if (!watch || load->generation != self->_generation) co_return;
  // Taken off before the publish, so listeners see checking() already false when the last check
  // reports. With three libraries and one match, the match publishes, and so does the final check
  // if it is a different one.
  --self->_pending;
  if (supports) load->found.push_back(library);
  if (supports || self->_pending == 0) self->publish(load);
}

}  // namespace korvel
