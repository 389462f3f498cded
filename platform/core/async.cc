#include "platform/core/async.h"

#include <cstdio>
#include <string>

#include "platform/core/log.h"

namespace korvel {

namespace {
std::function<void(std::string_view)>& logObserver() {
  static auto* observer = new std::function<void(std::string_view)>();
  return *observer;
}
}  // namespace

void observeLogForTesting(std::function<void(std::string_view)> observer) { logObserver() = std::move(observer); }

void log(std::string_view line) {
  if (auto& observer = logObserver()) observer(line);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

namespace detail {
void reportDetachedFailure(std::exception_ptr error) noexcept {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // Work of a scope that was cancelled: nobody is waiting for it, nothing failed.
    if (isCancellation(e)) return;
    log(std::string("Unhandled failure in a background task: ") + e.what());
  } catch (...) {
    log("Unhandled failure in a background task");
  }
}
}  // namespace detail

void postToMainLoop(std::function<void()> fn) {
  // An idle source, never g_main_context_invoke: that runs the function right on the calling
  // thread whenever it can acquire the context, which a worker often can.
  auto* boxed = new std::function<void()>(std::move(fn));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

Task<void> sleep(unsigned ms, CancelScope::Token token) {
  token.throwIfCancelled();
  Completion<> woke;
  auto* boxed = new Completion<>(woke);
  guint timeout = g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer p) -> gboolean {
        static_cast<Completion<>*>(p)->complete();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<Completion<>*>(p); });
  CancelWatch watch = token.watch([woke, timeout]() mutable {
    g_source_remove(timeout);
    woke.fail(std::make_exception_ptr(OperationCancelled()));
  });
  auto awaiter = woke.operator co_await();
  co_await awaiter;
}

namespace detail {

namespace {
GThreadPool* workerPool() {
  // Bounded: a burst of jobs waits for a free thread instead of starting a thread each.
  static GThreadPool* pool = [] {
    gint threads = CLAMP(gint(g_get_num_processors()), 4, 16);
    return g_thread_pool_new(
        [](gpointer job, gpointer) {
          auto* fn = static_cast<std::function<void()>*>(job);
          (*fn)();
          delete fn;
        },
        nullptr, threads, FALSE, nullptr);
  }();
  return pool;
}
}  // namespace

void submitToWorkerPool(std::function<void()> job) {
  g_thread_pool_push(workerPool(), new std::function<void()>(std::move(job)), nullptr);
}

}  // namespace detail

Task<void> whenAll(std::vector<Task<void>> tasks) {
  std::vector<Task<char>> wrapped;
  wrapped.reserve(tasks.size());
  for (auto& t : tasks) {
    wrapped.push_back([](Task<void> inner) -> Task<char> {
      co_await std::move(inner);
      co_return 'x';
    }(std::move(t)));
  }
  co_await whenAll(std::move(wrapped));
}

bool pumpUntil(const std::function<bool()>& cond, unsigned timeoutMs) {
  gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
  // A ticking source so the deadline is honoured while nothing else happens.
  guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = cond();
  while (!held && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    held = cond();
  }
  g_source_remove(tick);
  return held;
}

}  // namespace korvel
