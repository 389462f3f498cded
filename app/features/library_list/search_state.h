#pragma once
// The state of the search tab: the field's text with its debounce, the query text the rows use,
// and the libraries whose catalogs accept a search, found concurrently and published as they
// arrive. No GTK.
#include <sigc++/sigc++.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/engine/library.h"
#include "app/features/library_list/library_source.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/timer.h"
#include "platform/state/provider.h"
#include "platform/state/query_client.h"

namespace korvel {

class SearchState {
 public:
  explicit SearchState(std::shared_ptr<LibrarySource> source, QueryClient& queries = QueryClient::instance(),
                       unsigned debounceMs = 1000);
  ~SearchState();

  // Finds the libraries that support search (again, on a pull).
  void loadLibrariesWhichSupportSearch();

  // Every change of the field: the query text follows one debounce period after the last change.
  void _onSearchChanged(const std::string& text);
  // The clear button: empty at once.
  void clear();
  bool debouncing() const { return _debounce.pending(); }

  const std::string& queryText() const { return _queryText; }
  // The libraries found so far; none until the first load has started.
  const std::optional<LibraryRecordResponse>& libraries() const { return _libraries; }
  // Whether checks of the newest load are still out.
  bool checking() const { return _pending > 0 || _listing; }
  // Every check has ended and no library supports search.
  bool noneSupportsSearch() const { return !checking() && _libraries && _libraries->data.empty(); }

  sigc::signal<void()>& signalChanged() { return _changed; }

 private:
  struct Load;
  static Task<void> runLoad(SearchState* self, Alive::Watch watch, std::shared_ptr<Load> load);
  static Task<void> check(SearchState* self, Alive::Watch watch, std::shared_ptr<Load> load, LibraryRecord library);
  void publish(const std::shared_ptr<Load>& load);

  std::shared_ptr<LibrarySource> _source;
  QueryClient& _queries;
  Debouncer _debounce;
  std::string _queryText;
  std::optional<LibraryRecordResponse> _libraries;
  int _generation = 0;
  int _pending = 0;
  bool _listing = false;
  sigc::signal<void()> _changed;
  CancelScope _scope;  // the checks' reads end with the page
  Alive _alive;
};

}  // namespace korvel
