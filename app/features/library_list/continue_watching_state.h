#pragma once
// The home tab's "Continue watching" row: what the local watch history holds partly watched,
// newest first, each item read again through the connection of a library that serves it. No GTK.
#include <sigc++/sigc++.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/database/watch_history_table.h"
#include "app/features/connection/types/meta.h"
#include "app/features/library_list/library_source.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

struct ContinueWatchingCard {
  Meta item;
  std::string connection;
  std::string library;
  std::optional<std::string> season;
  int64_t progress = 0;
};

class ContinueWatchingState {
 public:
  // Neither a glance (under 1 %) nor a finished item (over 95 %) is worth resuming.
  static constexpr int64_t kMinProgress = 1;
  static constexpr int64_t kMaxProgress = 95;
  static constexpr int kMaxCards = 20;

  // The local rows whose progress lies within the bounds, most recently changed first.
  using RowReader = std::function<Task<std::vector<WatchHistoryTableData>>(int64_t min, int64_t max, int limit)>;

  ContinueWatchingState(std::shared_ptr<LibrarySource> source, RowReader rows);
  ~ContinueWatchingState();

  // Reads the rows again, and the items of rows not seen before; a newer reload replaces one
  // still under way.
  void reload();
  // Forgets the items read (libraries or connections changed): the next reload asks again.
  void forgetItems() { _resolved.clear(); }
  const std::vector<ContinueWatchingCard>& cards() const { return _cards; }
  bool loaded() const { return _loaded; }
  sigc::signal<void()>& signalChanged() { return _changed; }

 private:
  Task<void> load(std::shared_ptr<CancelScope> scope);

  std::shared_ptr<LibrarySource> _source;
  RowReader _rows;
  std::vector<ContinueWatchingCard> _cards;
  std::map<std::string, ContinueWatchingCard> _resolved;  // by row id
  bool _loaded = false;
  sigc::signal<void()> _changed;
  CancelScope _scope;
  std::shared_ptr<CancelScope> _load;
  Alive _alive;
};

}  // namespace korvel
