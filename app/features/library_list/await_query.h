#pragma once
// Awaits a shared query's next settled value, fetching it when it is missing or stale, so a task
// can use the same read the screens share instead of making its own.
#include <coroutine>
#include <memory>

#include "platform/core/async.h"
#include "platform/state/query_client.h"

namespace korvel {

template <typename T>
Task<T> awaitQuery(std::shared_ptr<Query<T>> query) {
  struct Wait {
    std::shared_ptr<Query<T>> q;
    typename Query<T>::Subscription sub;
    std::shared_ptr<bool> settled = std::make_shared<bool>(false);
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      auto q0 = q;
      auto flag = settled;
      sub = q->subscribe([q0, flag, h](const AsyncValue<T>& v) {
        if (*flag || q0->fetching() || v.loading()) return;
        *flag = true;
        postToMainLoop([h] { h.resume(); });  // never inside subscribe or notify
      });
    }
    void await_resume() { sub.reset(); }
  };
  Wait wait{query};
  co_await wait;
  const auto& state = query->state();
  if (state.hasError()) std::rethrow_exception(state.exception);
  co_return *state.data;
}

}  // namespace korvel
