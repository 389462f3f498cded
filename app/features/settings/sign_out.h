#pragma once
// Sign-out: progress not yet on the server is pushed first (for a few seconds at most, so a dead
// backend never holds the user), then the session and the local history are cleared.
#include <memory>

#include "app/features/watch_history/base_watch_history.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/task.h"

namespace korvel {

inline constexpr unsigned kSignOutPushLimitMs = 3000;

// Completes once the session is cleared and the local history emptied; never throws.
Task<void> signOut(PocketBaseClient pb, std::shared_ptr<BaseWatchHistory> history,
                   unsigned pushLimitMs = kSignOutPushLimitMs);

}  // namespace korvel
