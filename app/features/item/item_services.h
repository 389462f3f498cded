#pragma once
// What the item page, its selector and its stream lists are given by the route table.
#include <memory>

#include "app/features/downloads/download_service.h"
#include "app/features/item/item_query.h"
#include "app/features/item/stream_list_state.h"
#include "app/features/item/url_launcher.h"
#include "app/features/watch_history/base_watch_history.h"

namespace korvel {

struct ItemServices {
  ConnectionReader readConnection;
  StreamListState::LibraryReader readLibraries;
  std::shared_ptr<BaseWatchHistory> watchHistory;  // may be empty: rings then stay empty
  std::shared_ptr<UrlLauncher> urlLauncher;        // may be empty: trailers then do nothing
  std::shared_ptr<DownloadService> downloads;      // may be empty: streams then offer no download
};

}  // namespace korvel
