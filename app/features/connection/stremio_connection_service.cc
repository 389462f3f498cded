#include "app/features/connection/stremio_connection_service.h"

#include <glib.h>

#include <algorithm>
#include <coroutine>
#include <memory>
#include <utility>
#include <stdexcept>

#include "app/features/connection/types/strmio_meta.h"
#include "app/features/doc_viewer/torrent/magnet.h"
#include "app/config.h"
#include "app/features/connection/addon_failure.h"
#include "app/features/connection/manifest_disk_cache.h"
#include "platform/core/async.h"
#include "platform/core/log.h"
#include "platform/http/uri_component.h"
#include "platform/http/url_path.h"
#include "platform/http/web_url.h"
#include "platform/http/url_redaction.h"
#include "platform/http/http_client.h"
#include "platform/json/json_document.h"

namespace korvel {

namespace addon_text {

// Undoes UTF-8 that was once decoded as Latin-1. Each code point becomes one byte, and the bytes
// are kept only if they form valid UTF-8: "Ã©" gives C3 A9, which is "é". A correct "é" gives the
// lone byte E9, which is invalid, so the text comes back as it was.
std::string repairLatin1(const std::string& text) {
  if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return text;
  std::string bytes;
  bytes.reserve(text.size());
  for (const char* p = text.c_str(); p < text.c_str() + text.size(); p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    // A code point from 256 up cannot stand for a single Latin-1 byte, so the text was not garbled
    // this way and stays as it is.
    if (c >= 256) return text;
    bytes.push_back(char(c));
  }
  if (!g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr)) return text;
  return bytes;
}

std::string responseText(const std::string& body, const std::string& contentType) {
  return bodyText(body, contentType);
}

}  // namespace addon_text

namespace {

// The add-on fan-out gets its own session, sized to the largest connection seen, so a hundred
// add-ons are never queued behind a shared connection cap. A request keeps the session it began on.
std::shared_ptr<HttpClient> addonHttp(size_t addons) {
  static auto* current = new std::shared_ptr<HttpClient>();
  // Five add-ons give 16 connections and forty give 80. The session is replaced only when more are
  // wanted than it allows, so after forty a call for five still gets the one with 80.
  unsigned wanted = unsigned(std::max<size_t>(16, addons * 2));
  if (!*current || (*current)->options().maxConns < wanted) {
    HttpClient::Options options;
    options.maxConns = wanted;
    options.maxConnsPerHost = wanted;
    *current = std::make_shared<HttpClient>(options);
  }
  return *current;
}

// The whole exchange is limited too: an add-on that drips a byte now and then would otherwise
// hold its request, and the list waiting for it, open for ever.
HttpRequest addonRequest(const std::string& url, const CancelScope::Token& cancel, bool catalog = false) {
  HttpRequest request;
  request.url = url;
  request.cancel = cancel;
  HttpLimits limits = StremioConnectionService::requestLimits();
  limits.totalMs = catalog ? StremioConnectionService::catalogTotalMs() : StremioConnectionService::totalMs();
  request.limits = limits;
  return request;
}

// Throws AddonAnswerError when the answer says it failed: a status of 400 or more, or an "err".
void throwIfAnswerFailed(const HttpResponse& res, const std::string& text) {
  std::string err;
  bool hasErr = false;
  try {
    Json doc = parseJsonObject(text);
    if (auto it = doc.find("err"); it != doc.end()) {
      hasErr = true;
      err = it->is_string() ? it->get<std::string>() : it->dump();
    }
  } catch (const std::exception&) {
  }
  if (res.status >= 400 || hasErr) throw AddonAnswerError(res.status, err);
}

// Large documents (a catalog page of series with their episodes, a long series' metadata) are
// read on a worker so the window keeps drawing meanwhile.
constexpr size_t kWorkerReadBytes = 256 * 1024;

// fromText may run on the calling thread or on a worker, depending on the size, so a Document type
// used here must not touch state bound to one thread while it parses.
template <typename Document>
Task<Document> readDocument(std::string text) {
  if (text.size() < kWorkerReadBytes) co_return Document::fromText(text);
  co_return co_await runOnWorker([text = std::move(text)] { return Document::fromText(text); });
}

// Asks the add-on whether a kept manifest is still current. A new one replaces it only when it
// reads as a manifest; a failed check leaves the kept copy as it is.
Task<void> revalidateManifest(std::string manifestUrl, ManifestDiskCache::Entry kept) {
  co_await korvel::sleep(StremioConnectionService::manifestCheckDelayMs());
  HttpRequest request = addonRequest(manifestUrl, {});
  if (!kept.etag.empty()) request.headers.emplace_back("If-None-Match", kept.etag);
  if (!kept.lastModified.empty()) request.headers.emplace_back("If-Modified-Since", kept.lastModified);
  try {
    HttpResponse res = co_await addonHttp(1)->send(std::move(request));
    if (res.status == 304) co_return;
    std::string text = addon_text::responseText(res.body, res.header("Content-Type"));
    StremioManifest::fromJson(parseJsonObject(text));
    StremioConnectionService::manifestCache()[manifestUrl] = text;
    StremioConnectionService::_noteLocation(manifestUrl, res.url);
    ManifestDiskCache::shared().store(manifestUrl, text, res.header("ETag"), res.header("Last-Modified"), res.url);
  } catch (const std::exception& e) {
    log(redactText(std::string("Kept the stored manifest of ") + manifestUrl + ": " + e.what(), manifestUrl));
  }
}

// An empty list matches nothing, while an empty prefix matches every id. An id shorter than the
// prefix compares unequal, so no length check is needed.
bool startsWithAny(const std::string& id, const std::vector<std::string>& prefixes) {
  for (const auto& p : prefixes)
    if (id.compare(0, p.size(), p) == 0) return true;
  return false;
}

std::string logText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

bool endedByCancellation(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return isCancellation(e);
  } catch (...) {
    return false;
  }
}

}  // namespace

unsigned& StremioConnectionService::manifestCheckDelayMs() {
  static unsigned delay = 2000;
  return delay;
}

// Handed out by reference and copied into each request as it is built, so a change applies to
// later requests and not to those already out.
HttpLimits& StremioConnectionService::requestLimits() {
  static HttpLimits limits{.connectMs = 30000, .inactivityMs = 30000, .totalMs = 0};
  return limits;
}

unsigned& StremioConnectionService::totalMs() {
  static unsigned ms = config::addonTimeoutSeconds() * 1000;
  return ms;
}

unsigned& StremioConnectionService::catalogTotalMs() {
  static unsigned ms = config::addonCatalogTimeoutSeconds() * 1000;
  return ms;
}

bool StremioConnectionService::servesResource(const StremioManifest& manifest, const std::string& resource,
                                              const std::string& type, const std::optional<std::string>& id) {
  for (const auto& r : manifest.resources) {
    if (r.name != resource) continue;
    const auto& types = r.types ? r.types : manifest.types;
    if (!types || std::find(types->begin(), types->end(), type) == types->end()) continue;
    if (!id) return true;
    const auto& prefixes = r.idPrefixes ? r.idPrefixes : r.idPrefix ? r.idPrefix : manifest.idPrefixes;
    if (!prefixes || prefixes->empty() || startsWithAny(*id, *prefixes)) return true;
  }
  return false;
}

// Holds manifest texts, not parsed manifests, so each hit is parsed again. The writes in this code
// all come after a successful parse, and a new one must do the same, since a hit is parsed without
// a fallback to the add-on.
std::map<std::string, std::string>& StremioConnectionService::manifestCache() {
  static auto* cache = new std::map<std::string, std::string>();  // lives for the process
  return *cache;
}

std::vector<InternalManifestItemConfig> StremioConnectionService::getConfig(const Json& libraryConfig) {
  return readLibraryCatalogEntries(libraryConfig);
}

namespace {

// The manifest URL's parts before and after its query; a fragment is never sent, so it is dropped.
std::pair<std::string, std::string> splitQuery(const std::string& url) {
  size_t end = url.find('#');
  std::string head = url.substr(0, end);
  size_t q = head.find('?');
  if (q == std::string::npos) return {head, ""};
  return {head.substr(0, q), head.substr(q + 1)};
}

}  // namespace

std::string StremioConnectionService::_getAddonBaseURL(const std::string& manifestUrl) {
  static const std::string suffix = "/manifest.json";
  std::string path = splitQuery(manifestUrl).first;
  if (path.size() < suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
    return path;
  std::string out;
  size_t from = 0;
  for (size_t at; (at = path.find(suffix, from)) != std::string::npos; from = at + suffix.size())
    out.append(path, from, at - from);
  out.append(path, from, std::string::npos);
  return out;
}

std::map<std::string, std::string>& StremioConnectionService::manifestLocations() {
  static auto* locations = new std::map<std::string, std::string>();  // lives for the process
  return *locations;
}

void StremioConnectionService::_noteLocation(const std::string& manifestUrl, const std::string& finalUrl) {
  if (finalUrl.empty() || finalUrl == manifestUrl) manifestLocations().erase(manifestUrl);
  else manifestLocations()[manifestUrl] = finalUrl;
}

std::string StremioConnectionService::_addonResourceURL(const std::string& configuredUrl,
                                                        const std::string& resourcePath) {
  // A manifest reached through a redirect is served from its new address, resources with it.
  auto moved = manifestLocations().find(configuredUrl);
  const std::string& manifestUrl = moved == manifestLocations().end() ? configuredUrl : moved->second;
  // Add-ons configured with keys in the query (".../manifest.json?key=x") need them on every
  // request; the resource path goes before the query, never into it.
  std::string query = splitQuery(manifestUrl).second;
  std::string url = _getAddonBaseURL(manifestUrl) + resourcePath;
  if (!query.empty()) url += "?" + query;
  return url;
}

std::string StremioConnectionService::_resourcePath(const std::string& resource, const std::string& type,
                                                    const std::string& id, const std::string& extras) {
  // A segment of dots would take the request out of the add-on's path, whatever its encoding.
  if (isDotSegment(type) || (!extras.empty() && isDotSegment(id)))
    throw std::invalid_argument("The add-on cannot be asked for the " + resource + " of the type \"" + type +
                                "\" and id \"" + id + "\"");
  return "/" + resource + "/" + encodePathSegment(type) + "/" + encodePathSegment(id) +
         (extras.empty() ? "" : "/" + extras) + ".json";
}

void StremioConnectionService::setManifestCacheDirectory(std::string directory) {
  ManifestDiskCache::shared().setDirectory(std::move(directory));
}

Task<StremioManifest> StremioConnectionService::_getManifest(std::string manifestUrl, CancelScope::Token cancel) {
  auto& cache = manifestCache();
  if (auto it = cache.find(manifestUrl); it != cache.end()) co_return StremioManifest::fromJson(parseJsonObject(it->second));
  // A copy kept from an earlier run is used at once and checked with the add-on behind it.
  if (ManifestDiskCache::shared().enabled()) {
    if (auto kept = co_await ManifestDiskCache::shared().load(manifestUrl)) {
      std::optional<StremioManifest> manifest;
      try {
        manifest = StremioManifest::fromJson(parseJsonObject(kept->body));
      } catch (const std::exception&) {
        ManifestDiskCache::shared().forget(manifestUrl);
      }
      if (manifest) {
        if (!cache.count(manifestUrl)) {
          cache[manifestUrl] = kept->body;
          _noteLocation(manifestUrl, kept->finalUrl);
          spawn(revalidateManifest(manifestUrl, *kept));
        }
        co_return std::move(*manifest);
      }
    }
  }
  HttpResponse res = co_await addonHttp(1)->send(addonRequest(manifestUrl, cancel));
  std::string text = addon_text::responseText(res.body, res.header("Content-Type"));
  if (res.status >= 400) throwIfAnswerFailed(res, text);
  // Only a body that reads as a manifest is kept: an error page must not stick to the URL.
  StremioManifest manifest = StremioManifest::fromJson(parseJsonObject(text));
  cache[manifestUrl] = text;  // two callers may miss at once; the later body wins
  _noteLocation(manifestUrl, res.url);
  ManifestDiskCache::shared().store(manifestUrl, text, res.header("ETag"), res.header("Last-Modified"), res.url);
  co_return manifest;
}

Task<PagePaginatedResult> StremioConnectionService::getItems(LibraryRecord library,
                                                             std::vector<ConnectionFilterItem> filters, int64_t page) {
  auto entries = getConfig(library.config);
  std::string extra;
  for (const auto& f : filters) {
    if (!extra.empty()) extra += "&";
    extra += encodeUriComponent(f.title) + "=" + encodeUriComponent(textFormOf(f.value));
  }
  // Pages are asked one after another, so the cursor the last page left is normally the one
  // this page starts from. Page 0 starts afresh; a page asked out of order is reached by
  // reading the pages before it.
  auto& slot = _paging[library.id + "\n" + library.config.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n" + extra];
  if (!slot) slot = std::make_shared<Paging>();
  std::shared_ptr<Paging> paging = slot;
  if (page == 0) ++paging->generation;
  uint64_t generation = paging->generation;
  bool resumable = paging->next && paging->next->page <= page && paging->next->entries.size() == entries.size();
  CatalogCursor cursor = page > 0 && resumable ? *paging->next : CatalogCursor(entries.size());
  // What each catalog declares is read once per service: an add-on without a readable manifest is
  // not asked for it again on every page.
  std::vector<std::optional<StremioManifestCatalog>> declared;
  for (const auto& entry : entries) {
    std::string key = entry.addon + "\n" + entry.item.type + "\n" + entry.item.id;
    auto known = _declared.find(key);
    if (known == _declared.end()) known = _declared.emplace(key, co_await _declaredCatalog(entry, _cancel)).first;
    declared.push_back(known->second);
  }
  while (cursor.page < page)
    cursor = (co_await _readCatalogPage(entries, declared, filters, std::move(cursor), _cancel)).second;
  auto [result, next] = co_await _readCatalogPage(entries, declared, filters, std::move(cursor), _cancel);
  // A page 0 asked meanwhile started a new run; this one's cursor is stale.
  if (paging->generation == generation) paging->next = std::move(next);
  co_return std::move(result);
}

Task<std::pair<PagePaginatedResult, CatalogCursor>> StremioConnectionService::_readCatalogPage(
    std::vector<InternalManifestItemConfig> entries, std::vector<std::optional<StremioManifestCatalog>> declared,
    std::vector<ConnectionFilterItem> filters, CatalogCursor cursor, CancelScope::Token cancel) {
  std::vector<Meta> items;
  bool hasMore = false;
  // A page that shows nothing ends the list's paging, so while a catalog still brings items of
  // its own that another catalog already showed, its next offsets are read into this page.
  do {
    for (size_t i = 0; i < entries.size(); ++i) {
      const auto& entry = entries[i];
      auto& from = cursor.entries[i];
      if (from.done) continue;
      CatalogRequest request = _catalogRequest(entry.item, declared[i], filters, from.received);
      if (!request.answerable) {
        log("Not asking the catalog " + entry.item.id + ": a required extra has no value to send");
        from.done = true;
        continue;
      }
      std::string url = _addonResourceURL(entry.addon, _resourcePath("catalog", entry.item.type, entry.item.id, request.extras));
      StrmioMeta response = co_await _askCatalog(entry, url, cancel);
      for (const auto& line : response.leftOut) log(line);
      from.received += int64_t(response.metasReceived);
      bool added = false;
      if (response.metas)
        for (auto& m : *response.metas) {
          auto key = std::make_pair(m.type, m.id);
          added |= from.sent.insert(key).second;
          if (cursor.shown.insert(std::move(key)).second) items.push_back(std::move(m));
        }
      // Nothing it had not sent before: the catalog is at its end, or it ignores the offset. A
      // catalog that takes no offset has sent all it has.
      if (!added || !request.pages) from.done = true;
      hasMore = request.pages && response.hasMore.value_or(false);
    }
  } while (items.empty() && !cursor.done());
  PagePaginatedResult result(std::move(items), hasMore, 0, cursor.page);
  ++cursor.page;
  co_return std::make_pair(std::move(result), std::move(cursor));
}

Task<std::optional<StremioManifestCatalog>> StremioConnectionService::_declaredCatalog(
    const InternalManifestItemConfig& entry, CancelScope::Token cancel) {
  try {
    StremioManifest manifest = co_await _getManifest(entry.addon, cancel);
    if (manifest.catalogs)
      for (auto& c : *manifest.catalogs)
        if (c.id == entry.item.id && c.type == entry.item.type) co_return std::move(c);
  } catch (const std::exception& e) {
    if (cancel.cancelled() || isCancellation(e)) throw;
  }
  co_return std::nullopt;
}

bool StremioConnectionService::canListWithoutInput(const StremioManifestCatalog& catalog) {
  if (!catalog.extra) return true;
  for (const auto& e : *catalog.extra)
    if (e.isRequired.value_or(false) && e.name != "skip" && (!e.options || e.options->empty())) return false;
  return true;
}

StremioConnectionService::CatalogRequest StremioConnectionService::_catalogRequest(
    const InternalItem& stored, const std::optional<StremioManifestCatalog>& declared,
    const std::vector<ConnectionFilterItem>& filters, int64_t skip) {
  CatalogRequest out;
  std::vector<std::string> parts;
  auto chosen = [&](const std::string& name) {
    return std::any_of(filters.begin(), filters.end(), [&](const ConnectionFilterItem& f) { return f.title == name; });
  };
  // A required extra the user has not picked goes with the first of its options, as the stored
  // entry keeps them (or the manifest, for an entry that keeps none).
  const auto& extras = stored.extra && !stored.extra->empty() ? stored.extra : declared ? declared->extra : stored.extra;
  if (extras)
    for (const auto& e : *extras) {
      if (!e.isRequired.value_or(false) || e.name == "skip" || chosen(e.name)) continue;
      if (!e.options || e.options->empty()) {
        out.answerable = false;
        return out;
      }
      parts.push_back(encodeUriComponent(e.name) + "=" + encodeUriComponent(textFormOf(e.options->front())));
    }
  for (const auto& f : filters) parts.push_back(encodeUriComponent(f.title) + "=" + encodeUriComponent(textFormOf(f.value)));
  // The offset goes only where the catalog takes one; when the add-on's own declaration cannot be
  // read, as it always did.
  out.pages = true;
  if (declared) {
    const auto& list = declared->extra;
    out.pages = list && std::any_of(list->begin(), list->end(), [](const auto& e) { return e.name == "skip"; });
  }
  if (out.pages) parts.push_back("skip=" + std::to_string(skip));
  for (const auto& p : parts) out.extras += (out.extras.empty() ? "" : "&") + p;
  return out;
}

Task<StrmioMeta> StremioConnectionService::_askCatalog(InternalManifestItemConfig entry, std::string url,
                                                      CancelScope::Token cancel) {
  std::exception_ptr failure;
  try {
    HttpResponse res = co_await addonHttp(1)->send(addonRequest(url, cancel, true));
    std::string text = addon_text::responseText(res.body, res.header("Content-Type"));
    if (res.status >= 400) throwIfAnswerFailed(res, text);
    StrmioMeta page = co_await readDocument<StrmioMeta>(std::move(text));
    // No "metas" at all: an error answer such as {"err": "..."} rather than an empty page.
    if (!page.metas && page.metasReceived == 0)
      throwIfAnswerFailed(res, addon_text::responseText(res.body, res.header("Content-Type")));
    co_return page;
  } catch (const std::exception& e) {
    if (cancel.cancelled() || isCancellation(e)) throw;
    failure = std::current_exception();
  }
  // Named after the add-on and the catalog, so the row can say who could not list what.
  std::string addonName = redactUrl(entry.addon);
  try {
    addonName = addon_text::repairLatin1((co_await _getManifest(entry.addon, cancel)).name);
  } catch (const std::exception&) {
  }
  std::string reason = addonFailureReason(failure, entry.addon);
  log(redactText("Failed to list a catalog of " + entry.addon + ": " + logText(failure), entry.addon));
  throw AddonFailure(addonName, reason,
                     addonName + " could not list " + entry.item.name.value_or(entry.item.id) + ": " + reason);
}

Task<std::vector<ConnectionFilter>> StremioConnectionService::getFilters(LibraryRecord library) {
  auto entries = getConfig(library.config);
  std::vector<ConnectionFilter> filters;
  try {
    for (const auto& entry : entries) {
      StremioManifest manifest = co_await _getManifest(entry.addon, _cancel);
      if (!manifest.catalogs || manifest.catalogs->empty()) continue;
      for (const auto& catalog : *manifest.catalogs) {
        // Both id and type must match, since one manifest can offer the same catalog id for
        // several types.
        if (catalog.id != entry.item.id || catalog.type != entry.item.type || !catalog.extra) continue;
        for (const auto& extra : *catalog.extra) {
          // A list of options makes a choice filter. A missing or empty list leaves nothing to
          // choose from, so the filter takes free text.
          if (extra.options && !extra.options->empty())
            filters.push_back(ConnectionFilter{extra.name, ConnectionFilterType::options, extra.options});
          else
            filters.push_back(ConnectionFilter{extra.name, ConnectionFilterType::text, std::nullopt});
        }
      }
    }
  } catch (const std::exception& e) {
    // The library still opens with the filters found so far; a cancelled owner hears nothing.
    if (!_cancel.cancelled()) log(std::string("Unable to read the filters of a library: ") + e.what());
  }
  co_return filters;
}

Task<std::optional<Meta>> StremioConnectionService::getItemById(Meta item) {
  // In the connection's order, the first add-on that answers with the item wins; one that fails
  // is passed over, and named only when none had the item.
  std::vector<AddonFailure> failures;
  for (const auto& manifestUrl : config.addons) {
    std::string addonName = redactUrl(manifestUrl);
    try {
      StremioManifest manifest = co_await _getManifest(manifestUrl, _cancel);
      addonName = addon_text::repairLatin1(manifest.name);
      if (!servesResource(manifest, "meta", item.type, item.id)) continue;
      std::string url = _addonResourceURL(manifestUrl, _resourcePath("meta", item.type, item.id));
      log(redactUrl(url));
      HttpResponse res = co_await addonHttp(1)->send(addonRequest(url, _cancel));
      // 404: the add-on does not know the item (the SDK's answer for an id it has no handler for).
      if (res.status == 404) continue;
      std::string text = addon_text::responseText(res.body, res.header("Content-Type"));
      if (res.status >= 400) throwIfAnswerFailed(res, text);
      std::optional<StreamMetaResponse> answer;
      try {
        answer = co_await readDocument<StreamMetaResponse>(text);
      } catch (const FormatError&) {
        // {"meta": null} is how add-ons say they have nothing for the id.
        Json doc = parseJsonObject(text);
        auto meta = doc.find("meta");
        if ((meta == doc.end() || meta->is_null()) && !doc.contains("err")) continue;
        throwIfAnswerFailed(res, text);
        throw;
      }
      for (const auto& line : answer->leftOut) log(line);
      co_return std::move(answer->meta);
    } catch (const std::exception& e) {
      if (_cancel.cancelled() || isCancellation(e)) throw;
      log(redactText("Failed to get the item from " + manifestUrl + ": " + e.what(), manifestUrl));
      failures.emplace_back(addonName, addonFailureReason(std::current_exception(), manifestUrl));
    }
  }
  if (!failures.empty()) throw AddonsFailed(std::move(failures));
  co_return std::nullopt;
}

bool StremioConnectionService::doesAddonSupportStream(const StremioManifest& manifest, const Meta& item) {
  return servesResource(manifest, "stream", item.type, item.id);
}

bool StremioConnectionService::doesAddonSupportSubtitles(const StremioManifest& manifest, const std::string& type,
                                                         const std::string& videoId) {
  return servesResource(manifest, "subtitles", type, videoId);
}

Task<std::vector<AddonSubtitle>> StremioConnectionService::getSubtitles(Meta item, std::string videoId,
                                                                         VideoFileFacts facts) {
  auto http = addonHttp(config.addons.size());
  CancelScope::Token cancel = _cancel;
  std::string extras = subtitleExtras(facts);
  auto ofAddon = [](std::string manifestUrl, std::string type, std::string videoId, std::string extras,
                    std::shared_ptr<HttpClient> http, CancelScope::Token cancel) -> Task<std::vector<AddonSubtitle>> {
    std::vector<AddonSubtitle> found;
    try {
      StremioManifest manifest = co_await _getManifest(manifestUrl, cancel);
      // One request per add-on: a second matching resource would bring the same list again.
      if (doesAddonSupportSubtitles(manifest, type, videoId)) {
        std::string url = _addonResourceURL(manifestUrl, _resourcePath("subtitles", type, videoId, extras));
        log(redactUrl(url));
        HttpResponse res = co_await http->send(addonRequest(url, cancel));
        if (res.status >= 400) throw std::runtime_error("status " + std::to_string(res.status));
        auto answer = SubtitlesResponse::fromJson(
            parseJsonObject(addon_text::responseText(res.body, res.header("Content-Type"))),
            addon_text::repairLatin1(manifest.name));
        for (const auto& line : answer.leftOut) log(line);
        found = std::move(answer.subtitles);
      }
    } catch (const std::exception& e) {
      if (!cancel.cancelled())
        log(redactText("Failed to get subtitles from " + manifestUrl + ": " + e.what(), manifestUrl));
    }
    co_return found;
  };
  std::vector<Task<std::vector<AddonSubtitle>>> tasks;
  for (const auto& manifestUrl : config.addons) tasks.push_back(ofAddon(manifestUrl, item.type, videoId, extras, http, cancel));
  auto lists = co_await whenAll(std::move(tasks));
  std::vector<AddonSubtitle> all;
  for (auto& list : lists)
    for (auto& s : list) all.push_back(std::move(s));
  co_return all;
}

std::optional<StreamList> StremioConnectionService::videoStreamToStreamList(const VideoStream& stream, const Meta& item,
                                                                            const std::optional<std::string>& season,
                                                                            const StremioManifest& manifest) {
  using addon_text::repairLatin1;
  std::string label = stream.name ? *stream.name + (stream.title ? " " + *stream.title : "")
                      : stream.title ? *stream.title
                                     : "No title";
  std::string displayName = item.name ? *item.name : stream.title ? *stream.title : "No title";
  if (season) displayName += " S" + *season;

  std::shared_ptr<URLSource> source;
  if (stream.infoHash) {
    auto torrent = std::make_shared<TorrentSource>(item.id, displayName, *stream.infoHash, displayName + ".mp4", season);
    torrent->fileIdx = stream.fileIdx;
    torrent->hintedFileName = stream.fileName();
    if (stream.sources) torrent->trackers = trackerSources(*stream.sources);
    source = std::move(torrent);
  } else if (stream.url) {
    auto media = std::make_shared<MediaURLSource>(item.id, displayName, *stream.url);
    for (auto& [name, value] : stream.requestHeaders()) media->headers[name] = value;
    source = std::move(media);
  } else if (stream.externalUrl && isWebUrl(*stream.externalUrl)) {
    // Nothing to play here: a page of the add-on's, opened in the browser.
    std::optional<std::string> description;
    if (stream.description) description = repairLatin1(*stream.description);
    StreamList choice{repairLatin1(label), description, nullptr, StreamSource{repairLatin1(manifest.name), manifest.id}};
    choice.externalUrl = *stream.externalUrl;
    return choice;
  } else {
    return std::nullopt;
  }
  source->subtitles = readSubtitleList(stream.subtitles, repairLatin1(manifest.name));
  source->addonId = manifest.id;
  if (stream.behaviorHints.is_object())
    if (auto it = stream.behaviorHints.find("bingeGroup"); it != stream.behaviorHints.end() && it->is_string() &&
                                                          !it->get<std::string>().empty())
      source->bingeGroup = it->get<std::string>();
  std::optional<std::string> description;
  if (stream.description) description = repairLatin1(*stream.description);
  return StreamList{repairLatin1(label),
                    description,
                    std::move(source),
                    StreamSource{repairLatin1(manifest.name), manifest.id},
                    stream.fileIdx,
                    stream.fileName(),
                    stream.sources.value_or(std::vector<std::string>{})};
}

void StremioConnectionService::GatheredStreams::add(size_t position, std::vector<StreamList> choices) {
  // After every choice of the add-ons before it in the connection's order, before those after it.
  size_t at = size_t(std::upper_bound(positions.begin(), positions.end(), position) - positions.begin());
  positions.insert(positions.begin() + long(at), choices.size(), position);
  list.insert(list.begin() + long(at), std::make_move_iterator(choices.begin()), std::make_move_iterator(choices.end()));
}

Task<void> StremioConnectionService::getStreams(Meta item, StreamCallback callback,
                                                std::optional<std::string> season) {
  auto gathered = std::make_shared<GatheredStreams>();
  auto http = addonHttp(config.addons.size());
  std::vector<Task<void>> tasks;
  tasks.reserve(config.addons.size());
  for (size_t i = 0; i < config.addons.size(); ++i)
    tasks.push_back(_streamsOfAddon(config.addons[i], i, item, season, gathered, callback, http));
  // Each add-on's task starts now and runs until its first request is on the wire; each reports
  // its own failures, so this only waits.
  co_await whenAll(std::move(tasks));
}

Task<void> StremioConnectionService::_streamsOfAddon(std::string manifestUrl, size_t position, Meta item,
                                                     std::optional<std::string> season,
                                                     std::shared_ptr<GatheredStreams> gathered,
                                                     StreamCallback callback, std::shared_ptr<HttpClient> http) {
  // Copied: the service may be gone by the time an answer comes.
  CancelScope::Token cancel = _cancel;
  std::exception_ptr failure;
  std::string addonName = redactUrl(manifestUrl);
  try {
    StremioManifest manifest = co_await _getManifest(manifestUrl, cancel);
    addonName = addon_text::repairLatin1(manifest.name);
    // One request per add-on: a second matching resource would bring the same streams again.
    if (doesAddonSupportStream(manifest, item)) {
      if (cancel.cancelled()) co_return;
      std::string url = _addonResourceURL(manifestUrl, _resourcePath("stream", item.type, item.id));
      log(redactUrl(url));
      HttpResponse res = co_await http->send(addonRequest(url, cancel));
      if (cancel.cancelled()) co_return;
      std::string text = addon_text::responseText(res.body, res.header("Content-Type"));
      if (res.status >= 400) throwIfAnswerFailed(res, text);
      auto response = StreamResponse::fromJson(parseJsonObject(text));
      for (const auto& line : response.leftOut) log(line);
      std::vector<StreamList> choices;
      for (const auto& stream : response.streams)
        if (auto choice = videoStreamToStreamList(stream, item, season, manifest)) choices.push_back(std::move(*choice));
      gathered->add(position, std::move(choices));
      callback(&gathered->list, nullptr);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // What a cancelled owner would have heard is dropped, failures included.
  if (!failure || cancel.cancelled() || endedByCancellation(failure)) co_return;
  std::string reason = addonFailureReason(failure, manifestUrl);
  log(redactText("Failed to get streams from " + manifestUrl + ": " + logText(failure), manifestUrl));
  callback(nullptr, std::make_exception_ptr(AddonFailure(addonName, reason)));
}

}  // namespace korvel
