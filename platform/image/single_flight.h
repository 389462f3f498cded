#pragma once
// Keyed single flight: however many callers join the same key, the work runs once and every caller
// gets its result. A caller leaves as soon as its own cancellable fires; work that every caller has
// left is cancelled and forgotten, so a later caller starts it afresh. Main loop only.
#include <gio/gio.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/async.h"
#include "platform/core/task.h"
#include "platform/image/image_decode.h"

namespace korvel {

template <typename T>
class SingleFlight {
 public:
  using Work = std::function<Task<T>(GCancellable* cancellable)>;

  SingleFlight() : _entries(std::make_shared<Map>()) {}
  ~SingleFlight() {
    for (auto& [key, e] : *_entries) g_cancellable_cancel(e->own);
  }
  SingleFlight(const SingleFlight&) = delete;
  SingleFlight& operator=(const SingleFlight&) = delete;

  // The result of the work under `key`, started with `work` when none runs. Throws
  // ImageError(cancelled) when `cancellable` (may be null) fires first.
  Task<T> join(std::string key, GCancellable* cancellable, Work work) {
    return joinImpl(_entries, std::move(key), cancellable ? GCancellableRef(g_object_ref(cancellable)) : GCancellableRef(),
                    std::move(work));
  }
  size_t running() const { return _entries->size(); }
  // Cancels all work; its callers get its failure.
  void cancelAll() {
    for (auto& [key, e] : *_entries) g_cancellable_cancel(e->own);
  }

 private:
  struct Unref {
    void operator()(GCancellable* c) const { g_object_unref(c); }
  };
  using GCancellableRef = std::unique_ptr<GCancellable, Unref>;

  struct Entry;
  struct Joiner {
    std::coroutine_handle<> handle;
    bool resumed = false;
    bool left = false;
    GCancellable* cancellable = nullptr;
    gulong handler = 0;
    std::weak_ptr<Entry> entry;
    void disconnect() {
      if (handler) g_cancellable_disconnect(cancellable, handler);
      handler = 0;
    }
  };
  struct Entry {
    GCancellable* own = g_cancellable_new();
    std::vector<std::shared_ptr<Joiner>> joiners;
    int live = 0;
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    ~Entry() { g_object_unref(own); }
  };
  using Map = std::map<std::string, std::shared_ptr<Entry>>;

  static void forget(Map& map, const std::string& key, const std::shared_ptr<Entry>& e) {
    auto it = map.find(key);
    if (it != map.end() && it->second == e) map.erase(it);
  }

  struct JoinAwaiter {
    std::shared_ptr<Map> map;
    std::string key;
    std::shared_ptr<Entry> entry;
    std::shared_ptr<Joiner> joiner;
    bool await_ready() const noexcept { return entry->done; }
    bool await_suspend(std::coroutine_handle<> h) {
      joiner->handle = h;
      joiner->entry = entry;
      entry->joiners.push_back(joiner);
      ++entry->live;
      if (GCancellable* c = joiner->cancellable) {
        if (g_cancellable_is_cancelled(c)) {
          joiner->resumed = true;
          leave(map, key, joiner);
          return false;
        }
        auto* box = new Box{map, key, joiner};
        joiner->handler = g_cancellable_connect(c, G_CALLBACK(&JoinAwaiter::onCancel), box,
                                                [](gpointer p) { delete static_cast<Box*>(p); });
      }
      return true;
    }
    void await_resume() const noexcept {}

    struct Box {
      std::weak_ptr<Map> map;
      std::string key;
      std::weak_ptr<Joiner> joiner;
    };
    static void onCancel(GCancellable*, gpointer p) {
      auto* box = static_cast<Box*>(p);
      // Never resume inside the canceller (often a destructor): later, on the loop.
      postToMainLoop([map = box->map, key = box->key, weak = box->joiner] {
        auto j = weak.lock();
        auto m = map.lock();
        if (!j || j->resumed) return;
        j->disconnect();
        if (m) leave(m, key, j);
        else j->left = true;
        j->resumed = true;
        j->handle.resume();
      });
    }
  };

  // Marks `j` as gone; cancels and forgets the work when no caller is left.
  static void leave(const std::shared_ptr<Map>& map, const std::string& key, const std::shared_ptr<Joiner>& j) {
    j->left = true;
    auto e = j->entry.lock();
    if (!e) return;
    if (--e->live == 0 && !e->done) {
      g_cancellable_cancel(e->own);
      forget(*map, key, e);
    }
  }

  static Task<void> drive(std::shared_ptr<Map> map, std::string key, std::shared_ptr<Entry> e, Work work) {
    try {
      e->value.emplace(co_await work(e->own));
    } catch (...) {
      e->error = std::current_exception();
    }
    e->done = true;
    forget(*map, key, e);
    auto joiners = std::move(e->joiners);
    for (auto& j : joiners) {
      if (j->resumed) continue;
      j->resumed = true;
      j->disconnect();
      j->handle.resume();
    }
  }

  static Task<T> joinImpl(std::shared_ptr<Map> map, std::string key, GCancellableRef cancellable, Work work) {
    std::shared_ptr<Entry> entry;
    if (auto it = map->find(key); it != map->end()) {
      entry = it->second;
    } else {
      entry = std::make_shared<Entry>();
      (*map)[key] = entry;
      spawn(drive(map, key, entry, std::move(work)));
    }
    auto joiner = std::make_shared<Joiner>();
    joiner->cancellable = cancellable.get();
    JoinAwaiter awaiter{map, key, entry, joiner};
    co_await awaiter;
    joiner->disconnect();
    if (joiner->left) throw ImageError("Cancelled", true);
    if (entry->error) std::rethrow_exception(entry->error);
    co_return *entry->value;
  }

  std::shared_ptr<Map> _entries;
};

}  // namespace korvel
