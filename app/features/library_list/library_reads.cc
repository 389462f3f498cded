/*
 * Drops cached reads of libraries and connections once they are out of date. A write invalidates
 * queries by key prefix and refreshes the providers in use, while sign-out clears the caches
 * outright.
 */
#include "app/features/library_list/library_reads.h"

#include "app/engine/base_connection_service.h"
#include "app/features/connection/manifest_disk_cache.h"
#include "app/features/connection/stremio_connection_service.h"
#include "app/features/connections/connections_provider.h"
#include "app/features/library_list/browse_keys.h"
#include "platform/state/query_client.h"

namespace korvel {

sigc::signal<void()>& signalLibrariesChanged() {
  static sigc::signal<void()> changed;
  return changed;
}

void librariesChanged() { librariesChanged(QueryClient::instance()); }

void librariesChanged(QueryClient& queries) {
  queries.invalidate(homeQueryKey(std::nullopt, "").substr(0, 5));  // "home/": every list of libraries
  queries.invalidate(connectionQueryKey("").substr(0, 11));        // "connection/": configs and add-ons
  // Rows on screen keep their items; one not shown reads its library's items afresh.
  queries.invalidate("loadLibrary", false);
  BaseConnectionService::forgetLibraryLists();
  // A provider nobody watches is not refreshed, which spares a read with no screen to show it.
  if (auto list = libraryListProvider(); list->watchers() > 0) list->refresh();
  if (auto connections = getConnectionsProvider(); connections->watchers() > 0) connections->refresh();
  // Emitted last, so listeners that read again do so after the queries were invalidated and the
  // library lists forgotten.
  signalLibrariesChanged().emit();
}

void forgetAccountReads() { forgetAccountReads(QueryClient::instance()); }

void forgetAccountReads(QueryClient& queries) {
  queries.clear();
  BaseConnectionService::forgetLibraryLists();
  StremioConnectionService::manifestCache().clear();
  ManifestDiskCache::shared().forgetAll();
}

}  // namespace korvel
