#pragma once
// Shared asynchronous values. A Provider runs its producer when first watched, shares the value
// with every watcher, re-runs on refresh(), and disposes the value when the last watcher leaves.
#include <functional>
#include <map>
#include <memory>

#include "platform/core/task.h"
#include "platform/state/async_value.h"

namespace korvel {

template <typename T>
class Provider : public std::enable_shared_from_this<Provider<T>> {
 public:
  using Producer = std::function<Task<T>()>;
  using Listener = std::function<void(const AsyncValue<T>&)>;

  // Keeps the provider watched while alive; dropping it unsubscribes.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(std::shared_ptr<Provider> p, int id) : _p(std::move(p)), _id(id) {}
    Subscription(Subscription&& o) noexcept : _p(std::move(o._p)), _id(o._id) { o._p.reset(); }
    Subscription& operator=(Subscription&& o) noexcept {
      reset();
      _p = std::move(o._p);
      _id = o._id;
      return *this;
    }
    ~Subscription() { reset(); }
    void reset() {
      if (auto p = std::exchange(_p, nullptr)) p->unwatch(_id);
    }

   private:
    std::shared_ptr<Provider> _p;
    int _id = 0;
  };

  static std::shared_ptr<Provider> create(Producer producer) { return std::shared_ptr<Provider>(new Provider(std::move(producer))); }

  // Tells `listener` the current value now and every change after.
  Subscription watch(Listener listener) {
    int id = _nextId++;
    _listeners.emplace(id, std::move(listener));
    if (!_started) refresh();
    else _listeners[id](_value);
    return Subscription(this->shared_from_this(), id);
  }

  const AsyncValue<T>& value() const { return _value; }
  int watchers() const { return int(_listeners.size()); }

  // Re-runs the producer; an answer from an older run is dropped.
  void refresh() {
    _started = true;
    int generation = ++_generation;
    _value.status = AsyncStatus::Loading;
    notify();
    spawn(run(std::weak_ptr<Provider>(this->shared_from_this()), generation));
  }

  // Awaits the next settled value (data or error) of a run started now if none is running.
  Task<T> future() {
    auto self = this->shared_from_this();
    if (!_started) refresh();
    while (self->_value.loading()) {
      SettledAwaiter settled{self};
      co_await settled;
    }
    if (self->_value.hasError()) std::rethrow_exception(self->_value.exception);
    co_return *self->_value.data;
  }

 private:
  explicit Provider(Producer producer) : _producer(std::move(producer)) {}

  struct SettledAwaiter {
    std::shared_ptr<Provider> p;
    bool await_ready() const noexcept { return !p->_value.loading(); }
    void await_suspend(std::coroutine_handle<> h) { p->_waiters.push_back(h); }
    void await_resume() const noexcept {}
  };

  static Task<void> run(std::weak_ptr<Provider> weak, int generation) {
    Producer producer;
    if (auto p = weak.lock()) producer = p->_producer;
    else co_return;
    AsyncValue<T> next;
    try {
      next.data.emplace(co_await producer());
      next.status = AsyncStatus::Data;
    } catch (...) {
      next.status = AsyncStatus::Error;
      next.exception = std::current_exception();
      next.error = describe(next.exception);
    }
    auto p = weak.lock();
    if (!p || generation != p->_generation) co_return;
    if (!next.data && p->_value.data) next.data = p->_value.data;
    p->_value = std::move(next);
    p->notify();
    auto waiters = std::move(p->_waiters);
    for (auto h : waiters) h.resume();
  }

  void notify() {
    auto copy = _listeners;
    for (auto& [id, fn] : copy)
      if (_listeners.count(id)) fn(_value);
  }

  void unwatch(int id) {
    _listeners.erase(id);
    if (_listeners.empty() && _waiters.empty()) {
      // Auto-dispose: the next watcher starts afresh.
      _started = false;
      ++_generation;
      _value = AsyncValue<T>{};
    }
  }

  Producer _producer;
  AsyncValue<T> _value;
  std::map<int, Listener> _listeners;
  std::vector<std::coroutine_handle<>> _waiters;
  int _nextId = 1;
  int _generation = 0;
  bool _started = false;
};

// One provider per argument, created on first use and shared after.
template <typename Arg, typename T>
class ProviderFamily {
 public:
  using Producer = std::function<Task<T>(const Arg&)>;
  explicit ProviderFamily(Producer producer) : _producer(std::move(producer)) {}

  std::shared_ptr<Provider<T>> operator()(const Arg& arg) {
    auto& slot = _providers[arg];
    if (auto existing = slot.lock()) return existing;
    auto producer = _producer;
    auto created = Provider<T>::create([producer, arg]() { return producer(arg); });
    slot = created;
    return created;
  }

 private:
  Producer _producer;
  std::map<Arg, std::weak_ptr<Provider<T>>> _providers;
};

}  // namespace korvel
