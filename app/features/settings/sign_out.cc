#include "app/features/settings/sign_out.h"

#include <string>

#include "app/features/library_list/library_reads.h"
#include "platform/core/async.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/log.h"
#include "platform/core/timer.h"

namespace korvel {

Task<void> signOut(PocketBaseClient pb, std::shared_ptr<BaseWatchHistory> history, unsigned pushLimitMs) {
  if (history) {
    CancelScope scope;
    Timer limit;
    limit.start(pushLimitMs, [&scope] { scope.cancel(); });
    try {
      co_await history->pushPending(scope.token());
    } catch (const std::exception& e) {
      log(std::string("Push before sign-out ended: ") + e.what());
    }
    limit.cancel();
  }
  pb.authStore().clear();
  // Nothing read for this account may show to the next one.
  forgetAccountReads();
  if (history) {
    try {
      co_await history->clear();
    } catch (const std::exception& e) {
      log(std::string("Clearing the watch history failed: ") + e.what());
    }
  }
  // The preferences store's clear is queued; sign-in must not read what it is about to drop.
  co_await pb.authStore().flush();
}

}  // namespace korvel
