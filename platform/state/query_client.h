#pragma once
// The cached-query layer: keyed single and paged queries shared by key. A result is reused while it
// is younger than the refetch duration, refetched when older, and forgotten once no one has used it
// for the cache duration.
#include <glib.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/task.h"
#include "platform/state/async_value.h"

namespace korvel {

struct QueryConfig {
  double cacheDurationSeconds = 300;
  double refetchDurationSeconds = 4;
  bool persistent = false;
};

// Converts GLib's microseconds to seconds, so 2500000 gives 2.5. Being monotonic, ages are
// unaffected by changes to the system clock.
inline double monotonicSeconds() { return double(g_get_monotonic_time()) / 1e6; }

// Listener bookkeeping shared by both query kinds.
template <typename State>
class QueryBase : public std::enable_shared_from_this<QueryBase<State>> {
 public:
  using Listener = std::function<void(const State&)>;
  // Move-only handle that keeps the query alive and its listener registered; destroying or
  // resetting it removes the listener.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(std::shared_ptr<QueryBase> q, int id) : _q(std::move(q)), _id(id) {}
    Subscription(Subscription&& o) noexcept : _q(std::move(o._q)), _id(o._id) { o._q.reset(); }
    Subscription& operator=(Subscription&& o) noexcept {
      reset();
      _q = std::move(o._q);
      _id = o._id;
      return *this;
    }
    ~Subscription() { reset(); }
    void reset() {
      // Emptying _q first makes a second reset harmless. The time is stamped on leaving, so the
      // cache duration counts from the last departure.
      if (auto q = std::exchange(_q, nullptr)) q->_listeners.erase(_id), q->_lastUsed = monotonicSeconds();
    }

   private:
    std::shared_ptr<QueryBase> _q;
    int _id = 0;
  };

  virtual ~QueryBase() = default;
  const State& state() const { return _state; }
  int subscribers() const { return int(_listeners.size()); }
  // With a listener present the query counts as used right now, so a sweep cannot expire it.
  double lastUsed() const { return _listeners.empty() ? _lastUsed : monotonicSeconds(); }

  Subscription subscribe(Listener listener) {
    int id = _nextId++;
    _listeners.emplace(id, std::move(listener));
    // May start a fetch and notify at once, in which case the new listener hears the loading state
    // here and the current state again below.
    onSubscribe();
    if (_listeners.count(id)) _listeners[id](_state);
    return Subscription(this->shared_from_this(), id);
  }

 protected:
  virtual void onSubscribe() = 0;
  void notify() {
    // Listeners may subscribe or unsubscribe while being called. Iterating a copy keeps the loop
    // valid, and the count check skips those removed meanwhile.
    auto copy = _listeners;
    for (auto& [id, fn] : copy)
      if (_listeners.count(id)) fn(_state);
  }
  State _state;
  double _lastUsed = monotonicSeconds();

 private:
  std::map<int, Listener> _listeners;
  int _nextId = 1;
};

template <typename T>
class Query : public QueryBase<AsyncValue<T>> {
 public:
  using Fetcher = std::function<Task<T>()>;
  Query(Fetcher fetcher, const QueryConfig* config) : _fetcher(std::move(fetcher)), _config(config) {}

  // Runs the fetcher again; the data already shown stays while it loads.
  void refetch() {
    int generation = ++_generation;
    _fetching = true;
    // With data present the status is left alone, so watchers see a reload through fetching()
    // rather than through Loading.
    if (!this->_state.data) this->_state.status = AsyncStatus::Loading;
    this->notify();
    auto self = std::static_pointer_cast<Query>(this->shared_from_this());
    spawn(run(self, generation));
  }
  bool fetching() const { return _fetching; }

 protected:
  void onSubscribe() override {
    // With a refetch duration of 4, data fetched at second 100 is reused at 104 and refetched at
    // 104.5. A failure is retried on the next subscription whatever its age.
    bool stale = !_fetchedAt || monotonicSeconds() - *_fetchedAt > _config->refetchDurationSeconds;
    if (!_fetching && (stale || this->_state.hasError())) refetch();
  }

 private:
  static Task<void> run(std::shared_ptr<Query> self, int generation) {
    // Starting from a copy means a failed fetch still carries the earlier data next to its error.
    AsyncValue<T> next = self->_state;
    try {
      next.data.emplace(co_await self->_fetcher());
      next.status = AsyncStatus::Data;
      next.error.clear();
      next.exception = nullptr;
    } catch (...) {
      next.status = AsyncStatus::Error;
      next.exception = std::current_exception();
      next.error = describe(next.exception);
    }
    // After two quick refetches the runs hold generations 1 and 2. Run 1 leaves here without
    // clearing _fetching, because run 2 is still under way.
    if (generation != self->_generation) co_return;
    self->_fetching = false;
    self->_fetchedAt = monotonicSeconds();
    self->_state = std::move(next);
    self->notify();
  }
  Fetcher _fetcher;
  const QueryConfig* _config;
  std::optional<double> _fetchedAt;
  int _generation = 0;
  bool _fetching = false;
};

template <typename T>
struct PagedState {
  AsyncStatus status = AsyncStatus::Loading;
  std::vector<T> pages;
  bool hasNextPage = true;
  bool fetchingNextPage = false;
  std::string error;
  std::exception_ptr exception;
};

// Pages fetched one after another and appended; `nextPage` answers the next page parameter, or
// nothing when the last page has been read.
template <typename T, typename P = int>
class PagedQuery : public QueryBase<PagedState<T>> {
 public:
  using Fetcher = std::function<Task<T>(const P&)>;
  using NextPage = std::function<std::optional<P>(const T& lastPage, const std::vector<T>& pages)>;
  PagedQuery(Fetcher fetcher, P first, NextPage next, const QueryConfig* config)
      : _fetcher(std::move(fetcher)), _first(std::move(first)), _next(std::move(next)), _config(config) {}

  void fetchNextPage() {
    // _nextParam is empty until the first refetch and after the last page, so there is nothing to
    // ask for in either case. The fetching flag keeps the same page from being requested twice.
    if (this->_state.fetchingNextPage || !this->_state.hasNextPage || !_nextParam) return;
    this->_state.fetchingNextPage = true;
    this->notify();
    auto self = std::static_pointer_cast<PagedQuery>(this->shared_from_this());
    spawn(run(self, *_nextParam, _generation));
  }
  // Starts again from the first page.
  void refetch() {
    ++_generation;
    // Unlike Query, this drops the pages already shown; the list is empty until the first page
    // arrives. The raised generation also discards any page still in flight.
    this->_state = PagedState<T>{};
    this->_state.fetchingNextPage = true;
    _nextParam = _first;
    this->notify();
    auto self = std::static_pointer_cast<PagedQuery>(this->shared_from_this());
    spawn(run(self, _first, _generation));
  }

 protected:
  void onSubscribe() override {
    bool stale = !_fetchedAt || monotonicSeconds() - *_fetchedAt > _config->refetchDurationSeconds;
    bool idle = !this->_state.fetchingNextPage;
    if (idle && (this->_state.pages.empty() || this->_state.status == AsyncStatus::Error || stale)) refetch();
  }

 private:
  static Task<void> run(std::shared_ptr<PagedQuery> self, P param, int generation) {
    std::optional<T> page;
    std::exception_ptr error;
    try {
      page.emplace(co_await self->_fetcher(param));
    } catch (...) {
      error = std::current_exception();
    }
    if (generation != self->_generation) co_return;
    auto& st = self->_state;
    st.fetchingNextPage = false;
    // On failure the pages and _nextParam stay as they were, so another fetchNextPage asks for the
    // same page again.
    if (error) {
      st.status = AsyncStatus::Error;
      st.exception = error;
      st.error = describe(error);
    } else {
      st.pages.push_back(std::move(*page));
      // Computed after the append, so `pages` already includes the page passed as the last one.
      self->_nextParam = self->_next(st.pages.back(), st.pages);
      st.hasNextPage = bool(self->_nextParam);
      st.status = AsyncStatus::Data;
      st.error.clear();
      st.exception = nullptr;
      // Each added page renews the age of the whole list.
      self->_fetchedAt = monotonicSeconds();
    }
    self->notify();
  }
  Fetcher _fetcher;
  P _first;
  NextPage _next;
  const QueryConfig* _config;
  std::optional<P> _nextParam;
  std::optional<double> _fetchedAt;
  int _generation = 0;
};

class QueryClient {
 public:
  static QueryClient& instance();
  // Queries point at this config rather than copying it, so new durations also reach queries that
  // already exist.
  void configure(QueryConfig config) { _config = config; }
  const QueryConfig& config() const { return _config; }

  // The query under `key`, shared with everyone who asks for the same key.
  template <typename T>
  std::shared_ptr<Query<T>> query(const std::string& key, typename Query<T>::Fetcher fetcher) {
    sweep();
    if (auto it = _entries.find(key); it != _entries.end())
      if (auto* q = std::any_cast<std::shared_ptr<Query<T>>>(&it->second.value)) return *q;
    auto q = std::make_shared<Query<T>>(std::move(fetcher), &_config);
    _entries[key] = Entry{q, [q] { return q->lastUsed(); }, [q] { return q->subscribers() > 0; }, [q] { q->refetch(); }};
    return q;
  }

  template <typename T, typename P = int>
  std::shared_ptr<PagedQuery<T, P>> pagedQuery(const std::string& key, typename PagedQuery<T, P>::Fetcher fetcher,
                                               P first, typename PagedQuery<T, P>::NextPage next) {
    sweep();
    if (auto it = _entries.find(key); it != _entries.end())
      if (auto* q = std::any_cast<std::shared_ptr<PagedQuery<T, P>>>(&it->second.value)) return *q;
    auto q = std::make_shared<PagedQuery<T, P>>(std::move(fetcher), std::move(first), std::move(next), &_config);
    _entries[key] = Entry{q, [q] { return q->lastUsed(); }, [q] { return q->subscribers() > 0; }, [q] { q->refetch(); }};
    return q;
  }

  void forget(const std::string& key) { _entries.erase(key); }
  // What a write made stale: every query whose key starts with `prefix` is forgotten, and those
  // someone is watching are fetched again at once (a single query keeps showing its data
  // meanwhile). With `refetchWatched` false the watched ones are left as they are.
  void invalidate(const std::string& prefix, bool refetchWatched = true) {
    std::vector<std::function<void()>> again;
    for (auto it = _entries.begin(); it != _entries.end();) {
      if (it->first.rfind(prefix, 0) != 0) {
        ++it;
      } else if (it->second.watched()) {
        if (refetchWatched) again.push_back(it->second.refetch);
        ++it;
      } else {
        it = _entries.erase(it);
      }
    }
    for (auto& fn : again) fn();
  }
  // Forgets everything (another account's data must not be shown). A query still watched lives
  // on with its watchers but is no longer handed out.
  void clear() { _entries.clear(); }
  size_t size() const { return _entries.size(); }

 private:
  struct Entry {
    std::any value;
    std::function<double()> lastUsed;
    std::function<bool()> watched;
    std::function<void()> refetch;
  };
  // Drops entries no one has used for the cache duration.
  void sweep() {
    double now = monotonicSeconds();
    for (auto it = _entries.begin(); it != _entries.end();) {
      // With a cache duration of 300, a query last left at second 1000 survives a sweep at 1300
      // and is dropped by one at 1301.
      if (now - it->second.lastUsed() > _config.cacheDurationSeconds) it = _entries.erase(it);
      else ++it;
    }
  }
  QueryConfig _config;
  std::map<std::string, Entry> _entries;
};

}  // namespace korvel
