#pragma once
// The watch-history service as the player, the season selector and sign-out see it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/database/playback_choices_table.h"
#include "app/features/watch_history/watch_history.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

class BaseWatchHistory {
 public:
  virtual ~BaseWatchHistory() = default;

  // Completes when the local row is written; never touches the network.
  virtual Task<void> saveWatchHistory(WatchHistory history) = 0;
  // The saved progress of each request that has any (episode part of the lookup always empty).
  virtual Task<std::vector<WatchHistory>> getItemWatchHistory(std::vector<WatchHistoryGetRequest> requests) = 0;
  // Pushes every row not yet on the server now, once; ends early (rows stay unsynced) when
  // `cancel` fires. Failures of single rows are logged, as at a periodic push.
  virtual Task<void> pushPending(CancelScope::Token cancel) = 0;
  // Forgets the last import time, every local row and the playback choices; backend records stay.
  virtual Task<void> clear() = 0;
  // The choices last made for `key` (playbackChoicesKey of the item), kept beside the rows.
  virtual Task<std::optional<PlaybackChoices>> playbackChoices(std::string key) = 0;
  virtual Task<void> savePlaybackChoices(std::string key, PlaybackChoices choices) = 0;
  // Stops the periodic push and the session subscription.
  virtual void dispose() = 0;

  // The one process-wide instance (empty until the root application creates it).
  static std::shared_ptr<BaseWatchHistory> instance();
  static void setInstance(std::shared_ptr<BaseWatchHistory> service);
};

}  // namespace korvel
