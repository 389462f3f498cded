/*
 * Keeps one subscription to the shared libraries query that matches the current inputs. The
 * constructor and setInputs() both go through lookUp(), which picks the query by key; each value
 * it reports is copied to _value and then announced.
 */
#include "app/features/library_list/home_state.h"

#include "app/features/library_list/browse_keys.h"

namespace korvel {

namespace {
std::optional<std::vector<std::string>> idsOf(const std::optional<LibraryRecordResponse>& given) {
  // An empty list counts as none given, just as in lookUp(). The two tests must agree, or a key
  // would be paired with the wrong loader.
  if (!given || given->data.empty()) return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& l : given->data) ids.push_back(l.id);
  return ids;
}
}  // namespace

HomeState::HomeState(std::shared_ptr<LibrarySource> source, std::optional<std::string> search,
                     std::optional<LibraryRecordResponse> libraries, QueryClient& queries)
    : _source(std::move(source)), _search(std::move(search)), _given(std::move(libraries)), _queries(queries) {
  lookUp();
}

HomeState::~HomeState() { _sub.reset(); }

std::string HomeState::key() const { return homeQueryKey(idsOf(_given), _search.value_or("")); }

void HomeState::lookUp() {
  std::string k = key();
  std::shared_ptr<Query<LibraryRecordResponse>> q;
  if (_given && !_given->data.empty()) {
    // The loaders capture copies rather than this, because the query is shared and can outlive
    // this state.
    auto given = *_given;
    q = _queries.query<LibraryRecordResponse>(k, [given]() -> Task<LibraryRecordResponse> { co_return given; });
  } else {
    auto source = _source;
    q = _queries.query<LibraryRecordResponse>(k, [source]() { return source->getLibraries(); });
  }
  // Same query, so the present subscription and value stay.
  if (q == _query) return;
  _sub.reset();
  _query = q;
  _sub = _query->subscribe([this](const AsyncValue<LibraryRecordResponse>& v) {
    _value = v;
    _changed.emit();
  });
}

void HomeState::setInputs(std::optional<std::string> search, std::optional<LibraryRecordResponse> libraries) {
  _search = std::move(search);
  _given = std::move(libraries);
  lookUp();
}

std::string HomeState::failureText() const { return _value.error.empty() ? "Failed to load libraries" : _value.error; }

void HomeState::reload() {
  if (_query && !_query->fetching()) _query->refetch();
}

std::vector<ConnectionFilterItem> HomeState::filterItems() const { return searchFilterItems(_search); }

}  // namespace korvel
