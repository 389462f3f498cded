#pragma once
// The add-on client: turns a library into pages of items, an item into its full metadata, and an
// item into playable stream choices, by asking the connection's Stremio add-ons over HTTP.
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/engine/base_connection_service.h"
#include "app/features/connection/addon_failure.h"
#include "app/features/connection/addon_subtitles.h"
#include "app/engine/library.h"
#include "app/features/connection/types/catalog_cursor.h"
#include "app/features/connection/types/connection_filter.h"
#include "app/features/connection/types/internal_manifest_item_config.h"
#include "app/features/connection/types/meta.h"
#include "app/features/connection/types/paginated_result.h"
#include "app/features/connection/types/stream_list.h"
#include "app/features/connection/types/strmio_meta.h"
#include "app/features/connection/types/stremio_config.h"
#include "app/features/connection/types/stremio_manifest.h"
#include "app/features/connection/types/video_stream.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"
#include "platform/http/http_client.h"

namespace korvel {

class StremioConnectionService : public BaseConnectionService {
 public:
  // `cancel`: the owner's token; cancelling it aborts every request of this service, and what
  // they would have reported is dropped.
  StremioConnectionService(std::string connectionId, StremioConfig config, CancelScope::Token cancel = {})
      : BaseConnectionService(std::move(connectionId)), config(std::move(config)), _cancel(std::move(cancel)) {}

  StremioConfig config;

  // Time limits of every add-on request: by default 30 s to connect and 30 s without a byte, so
  // one stalled add-on ends its own task with a failure instead of holding getStreams forever.
  static HttpLimits& requestLimits();
  // The whole exchange's limit, in milliseconds: of manifest, meta, stream and subtitles requests
  // (KORVEL_ADDON_TIMEOUT_S, 30 s), and of catalog pages (KORVEL_ADDON_CATALOG_TIMEOUT_S, 60 s).
  static unsigned& totalMs();
  static unsigned& catalogTotalMs();

  // Manifest URL, exactly as configured → the body text of a manifest that was read. Filled on
  // first successful read, never emptied while the process runs.
  static std::map<std::string, std::string>& manifestCache();
  // Manifest URL, exactly as configured → where its manifest was read after redirects, for the
  // manifests that moved. Resources are asked at the new address.
  static std::map<std::string, std::string>& manifestLocations();
  static void _noteLocation(const std::string& manifestUrl, const std::string& finalUrl);

  static std::vector<InternalManifestItemConfig> getConfig(const Json& libraryConfig);
  // The manifest URL without its query, and without "/manifest.json" when its path ends with it.
  static std::string _getAddonBaseURL(const std::string& manifestUrl);
  // The URL of a resource path ("/meta/movie/tt1.json") of the add-on, carrying the manifest
  // URL's query; of a manifest that was redirected, at its final address.
  static std::string _addonResourceURL(const std::string& manifestUrl, const std::string& resourcePath);
  // "/{resource}/{type}/{id}[/{extras}].json", type and id each one path segment whatever they
  // hold (an id with "/", "?" or ".." stays inside the add-on's path); `extras` as already encoded.
  // A type, or an id followed by extras, that is "." or ".." fails (std::invalid_argument).
  static std::string _resourcePath(const std::string& resource, const std::string& type, const std::string& id,
                                   const std::string& extras = {});
  static Task<StremioManifest> _getManifest(std::string manifestUrl, CancelScope::Token cancel = {});
  // Where manifests that were read are kept between runs; empty (the default) keeps none.
  static void setManifestCacheDirectory(std::string directory);
  // How long after a kept manifest is used it is checked with its add-on (2 s: behind the
  // requests it was needed for).
  static unsigned& manifestCheckDelayMs();

  // Each catalog is asked from the number of items it has sent so far (add-ons differ in their
  // page sizes), an item already shown is not shown again, and a catalog whose page brings
  // nothing new is not asked again: the page that adds nothing is empty.
  Task<PagePaginatedResult> getItems(LibraryRecord library, std::vector<ConnectionFilterItem> filters,
                                     int64_t page) override;
  Task<std::vector<ConnectionFilter>> getFilters(LibraryRecord library) override;
  // The first add-on in the connection's order that serves meta for the item and answers with it.
  // An add-on that fails is passed over; when none had the item and some failed, AddonsFailed.
  Task<std::optional<Meta>> getItemById(Meta item) override;
  // Every add-on at once; each callback with choices gets the whole list so far, grouped by
  // add-on in the connection's order (a later answer from an earlier add-on goes above).
  Task<void> getStreams(Meta item, StreamCallback callback, std::optional<std::string> season) override;

  // The subtitles of every add-on that serves them for the item's type and `videoId`, asked at
  // once; in the connection's add-on order. An add-on that fails is left out (logged).
  Task<std::vector<AddonSubtitle>> getSubtitles(Meta item, std::string videoId, VideoFileFacts facts);
  static bool doesAddonSupportSubtitles(const StremioManifest& manifest, const std::string& type,
                                        const std::string& videoId);
  static bool doesAddonSupportStream(const StremioManifest& manifest, const Meta& item);

  // The one rule of which add-on is asked for what. A resource of that name applies its own
  // "types" and "idPrefixes" (or "idPrefix") where it gives them and the manifest's otherwise; no
  // types anywhere serves nothing, no prefixes anywhere serves every id. `id` absent (a catalog)
  // checks the type alone.
  static bool servesResource(const StremioManifest& manifest, const std::string& resource, const std::string& type,
                             const std::optional<std::string>& id);
  static std::optional<StreamList> videoStreamToStreamList(const VideoStream& stream, const Meta& item,
                                                           const std::optional<std::string>& season,
                                                           const StremioManifest& manifest);

 private:
  struct Paging {
    uint64_t generation = 0;
    std::optional<CatalogCursor> next;  // where the last page read left off
  };
  // By library, its config and the filters.
  std::map<std::string, std::shared_ptr<Paging>> _paging;
  // By add-on, catalog type and id: the catalog as the add-on declares it (none: unknown).
  std::map<std::string, std::optional<StremioManifestCatalog>> _declared;

 public:
  // What one catalog page is asked with: the extras part of its path ("" for none), whether the
  // catalog pages by "skip", and whether it can answer at all (a required extra without options
  // cannot be given).
  struct CatalogRequest {
    std::string extras;
    bool pages = true;
    bool answerable = true;
  };
  // Every required extra of the catalog (but "skip") has an option to send.
  static bool canListWithoutInput(const StremioManifestCatalog& catalog);
  static CatalogRequest _catalogRequest(const InternalItem& stored, const std::optional<StremioManifestCatalog>& declared,
                                        const std::vector<ConnectionFilterItem>& filters, int64_t skip);

 private:
  // The catalog as the add-on's manifest declares it; none when the manifest cannot be read or
  // lists no such catalog.
  static Task<std::optional<StremioManifestCatalog>> _declaredCatalog(const InternalManifestItemConfig& entry,
                                                                       CancelScope::Token cancel);
  static Task<std::pair<PagePaginatedResult, CatalogCursor>> _readCatalogPage(
      std::vector<InternalManifestItemConfig> entries, std::vector<std::optional<StremioManifestCatalog>> declared,
      std::vector<ConnectionFilterItem> filters, CatalogCursor cursor,
      CancelScope::Token cancel);
  // A catalog page; a failed request or an error answer throws AddonFailure whose text is
  // "{add-on} could not list {catalog}: {reason}".
  static Task<StrmioMeta> _askCatalog(InternalManifestItemConfig entry, std::string url, CancelScope::Token cancel);
  // The choices of one getStreams, grouped by add-on in the connection's order as they arrive.
  struct GatheredStreams {
    std::vector<StreamList> list;
    std::vector<size_t> positions;  // the add-on's place in the connection, per choice
    void add(size_t position, std::vector<StreamList> choices);
  };
  Task<void> _streamsOfAddon(std::string manifestUrl, size_t position, Meta item, std::optional<std::string> season,
                             std::shared_ptr<GatheredStreams> gathered, StreamCallback callback,
                             std::shared_ptr<HttpClient> http);
  CancelScope::Token _cancel;
};

// Text helpers of the add-on client, exposed for their own tests.
namespace addon_text {
// Undoes UTF-8 that was decoded as Latin-1: when every character is below U+0100 and those codes,
// taken as bytes, are valid UTF-8, returns their decoding; otherwise the text unchanged.
std::string repairLatin1(const std::string& text);
// The body as text: by the Content-Type charset; without one (or an unknown one) UTF-8 when the
// bytes are valid UTF-8, else Latin-1; a UTF-8 byte-order mark dropped.
std::string responseText(const std::string& body, const std::string& contentType);
}  // namespace addon_text

}  // namespace korvel
