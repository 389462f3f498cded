#include "app/features/connection/stremio_connection_service.h"

#include <glib.h>

#include <coroutine>
#include <memory>
#include <utility>
#include <stdexcept>

#include "app/features/connection/types/strmio_meta.h"
#include "platform/core/async.h"
#include "platform/core/log.h"
#include "platform/http/http_client.h"
#include "platform/json/json_document.h"

namespace korvel {

namespace addon_text {

std::string encodeURIComponent(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (g_ascii_isalnum(c) || std::string_view("-_.!~*'()").find(char(c)) != std::string_view::npos) {
      out.push_back(char(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    }
  }
  return out;
}

std::string repairLatin1(const std::string& text) {
  if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return text;
  std::string bytes;
  bytes.reserve(text.size());
  for (const char* p = text.c_str(); p < text.c_str() + text.size(); p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (c >= 256) return text;
    bytes.push_back(char(c));
  }
  if (!g_utf8_validate(bytes.data(), gssize(bytes.size()), nullptr)) return text;
  return bytes;
}

std::string responseText(const std::string& body, const std::string& contentType) {
  std::string charset = charsetOf(contentType);
  if (!charset.empty()) {
    GIConv probe = g_iconv_open("UTF-8", charset.c_str());
    if (probe == reinterpret_cast<GIConv>(-1)) charset.clear();
    else g_iconv_close(probe);
  }
  return decodeText(body, charset.empty() ? "iso-8859-1" : charset);
}

std::string loggableUrl(const std::string& url) {
  // Configured add-ons often carry the user's keys in their path, so only the origin and the
  // resource part (after the last "/meta/", "/stream/" or "/catalog/") are written out.
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED_PATH, nullptr);
  if (!uri) return "<add-on URL>";
  std::string origin = std::string(g_uri_get_scheme(uri)) + "://" + (g_uri_get_host(uri) ? g_uri_get_host(uri) : "");
  if (g_uri_get_port(uri) > 0) origin += ":" + std::to_string(g_uri_get_port(uri));
  std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);
  size_t cut = std::string::npos;
  for (const char* marker : {"/meta/", "/stream/", "/catalog/", "/manifest.json"}) {
    size_t at = path.rfind(marker);
    if (at != std::string::npos && (cut == std::string::npos || at > cut)) cut = at;
  }
  if (cut == std::string::npos) return origin + (path.empty() || path == "/" ? "" : "/…");
  return origin + (cut > 0 ? "/…" : "") + path.substr(cut);
}

}  // namespace addon_text

namespace {

using addon_text::encodeURIComponent;

Task<std::string> fetchText(const std::string& url) {
  HttpResponse res = co_await HttpClient::shared().get(url);
  co_return addon_text::responseText(res.body, res.header("Content-Type"));
}

// Large documents (a catalog page of series with their episodes, a long series' metadata) are
// read on a worker so the window keeps drawing meanwhile.
constexpr size_t kWorkerReadBytes = 256 * 1024;

template <typename Document>
Task<Document> readDocument(std::string text) {
  if (text.size() < kWorkerReadBytes) co_return Document::fromText(text);
  co_return co_await runOnWorker([text = std::move(text)] { return Document::fromText(text); });
}

bool startsWithAny(const std::string& id, const std::vector<std::string>& prefixes) {
  for (const auto& p : prefixes)
    if (id.compare(0, p.size(), p) == 0) return true;
  return false;
}

std::string describeFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

// Waits for the add-on tasks of one getStreams call.
struct Join {
  size_t remaining = 0;
  std::coroutine_handle<> waiter;
};

struct JoinAwaiter {
  Join* join;
  bool await_ready() const noexcept { return join->remaining == 0; }
  void await_suspend(std::coroutine_handle<> h) noexcept { join->waiter = h; }
  void await_resume() const noexcept {}
};

Task<void> countDown(Task<void> task, std::shared_ptr<Join> join) {
  try {
    co_await std::move(task);
  } catch (...) {
    // The add-on tasks report their own failures; anything else is a fault worth a line.
    log("Unexpected failure while gathering streams: " + describeFailure(std::current_exception()));
  }
  if (--join->remaining == 0 && join->waiter) std::exchange(join->waiter, {}).resume();
}

}  // namespace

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

std::string StremioConnectionService::_addonResourceURL(const std::string& manifestUrl,
                                                        const std::string& resourcePath) {
  // Add-ons configured with keys in the query (".../manifest.json?key=x") need them on every
  // request; the resource path goes before the query, never into it.
  std::string query = splitQuery(manifestUrl).second;
  std::string url = _getAddonBaseURL(manifestUrl) + resourcePath;
  if (!query.empty()) url += "?" + query;
  return url;
}

Task<StremioManifest> StremioConnectionService::_getManifest(std::string manifestUrl) {
  auto& cache = manifestCache();
  if (auto it = cache.find(manifestUrl); it != cache.end()) co_return StremioManifest::fromJson(parseJsonObject(it->second));
  std::string text = co_await fetchText(manifestUrl);
  // Only a body that reads as a manifest is kept: an error page or an outage once must not
  // break the add-on until restart. Two callers may miss at once; the later body wins.
  StremioManifest manifest = StremioManifest::fromJson(parseJsonObject(text));
  manifestCache()[manifestUrl] = std::move(text);
  co_return manifest;
}

Task<PagePaginatedResult> StremioConnectionService::getItems(LibraryRecord library,
                                                             std::vector<ConnectionFilterItem> filters, int64_t page) {
  auto entries = getConfig(library.config);
  std::string extra;
  for (const auto& f : filters) {
    if (!extra.empty()) extra += "&";
    extra += f.title + "=" + encodeURIComponent(textFormOf(f.value));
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
  while (cursor.page < page) cursor = (co_await _readCatalogPage(entries, extra, std::move(cursor))).second;
  auto [result, next] = co_await _readCatalogPage(entries, extra, std::move(cursor));
  // A page 0 asked meanwhile started a new run; this one's cursor is stale.
  if (paging->generation == generation) paging->next = std::move(next);
  co_return std::move(result);
}

Task<std::pair<PagePaginatedResult, CatalogCursor>> StremioConnectionService::_readCatalogPage(
    std::vector<InternalManifestItemConfig> entries, std::string extra, CatalogCursor cursor) {
  std::vector<Meta> items;
  bool hasMore = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& entry = entries[i];
    auto& from = cursor.entries[i];
    if (from.done) continue;
    std::string extras = (extra.empty() ? "" : extra + "&") + "skip=" + std::to_string(from.received);
    std::string url =
        _addonResourceURL(entry.addon, "/catalog/" + entry.item.type + "/" + entry.item.id + "/" + extras + ".json");
    StrmioMeta response = co_await readDocument<StrmioMeta>(co_await fetchText(url));
    for (const auto& line : response.leftOut) log(line);
    from.received += int64_t(response.metasReceived);
    bool added = false;
    if (response.metas)
      for (auto& m : *response.metas) {
        auto key = std::make_pair(m.type, m.id);
        added |= from.sent.insert(key).second;
        if (cursor.shown.insert(std::move(key)).second) items.push_back(std::move(m));
      }
    // Nothing it had not sent before: the catalog is at its end, or it ignores the offset.
    if (!added) from.done = true;
    hasMore = response.hasMore.value_or(false);
  }
  PagePaginatedResult result(std::move(items), hasMore, 0, cursor.page);
  ++cursor.page;
  co_return std::make_pair(std::move(result), std::move(cursor));
}

Task<std::vector<ConnectionFilter>> StremioConnectionService::getFilters(LibraryRecord library) {
  auto entries = getConfig(library.config);
  std::vector<ConnectionFilter> filters;
  try {
    for (const auto& entry : entries) {
      StremioManifest manifest = co_await _getManifest(entry.addon);
      if (!manifest.catalogs || manifest.catalogs->empty()) continue;
      for (const auto& catalog : *manifest.catalogs) {
        if (catalog.id != entry.item.id || catalog.type != entry.item.type || !catalog.extra) continue;
        for (const auto& extra : *catalog.extra) {
          if (extra.options && !extra.options->empty())
            filters.push_back(ConnectionFilter{extra.name, ConnectionFilterType::options, extra.options});
          else
            filters.push_back(ConnectionFilter{extra.name, ConnectionFilterType::text, std::nullopt});
        }
      }
    }
  } catch (const std::exception& e) {
    // The library still opens with the filters found so far.
    log(std::string("Unable to read the filters of a library: ") + e.what());
  }
  co_return filters;
}

Task<std::optional<Meta>> StremioConnectionService::getItemById(Meta item) {
  for (const auto& manifestUrl : config.addons) {
    StremioManifest manifest = co_await _getManifest(manifestUrl);
    const ResourceObject* meta = nullptr;
    for (const auto& r : manifest.resources) {
      if (r.name == "meta") {
        meta = &r;
        break;
      }
    }
    if (!meta) continue;
    std::vector<std::string> prefixes = manifest.idPrefixes.value_or(std::vector<std::string>{});
    for (const auto* list : {&meta->idPrefix, &meta->idPrefixes})
      if (*list) prefixes.insert(prefixes.end(), (*list)->begin(), (*list)->end());
    if (!startsWithAny(item.id, prefixes)) continue;
    std::string url = _addonResourceURL(manifestUrl, "/meta/" + item.type + "/" + item.id + ".json");
    log(addon_text::loggableUrl(url));
    StreamMetaResponse answer = co_await readDocument<StreamMetaResponse>(co_await fetchText(url));
    for (const auto& line : answer.leftOut) log(line);
    co_return std::move(answer.meta);
  }
  co_return std::nullopt;
}

bool StremioConnectionService::doesAddonSupportStream(const ResourceObject& resource, const StremioManifest& manifest,
                                                      const Meta& item) {
  if (resource.name != "stream") return false;
  const auto& prefixes = resource.idPrefixes ? resource.idPrefixes
                         : manifest.idPrefixes ? manifest.idPrefixes
                                               : resource.idPrefix;
  const auto& types = resource.types ? resource.types : manifest.types;
  if (!types) return false;
  if (std::find(types->begin(), types->end(), item.type) == types->end()) return false;
  if (!prefixes || prefixes->empty()) return true;
  return startsWithAny(item.id, *prefixes);
}

std::optional<StreamList> StremioConnectionService::videoStreamToStreamList(const VideoStream& stream, const Meta& item,
                                                                            const std::optional<std::string>& season,
                                                                            const StremioManifest& manifest) {
  using addon_text::repairLatin1;
  std::string label = stream.name ? *stream.name + " " + stream.title.value_or("")
                      : stream.title ? *stream.title
                                     : "No title";
  std::string displayName = item.name ? *item.name : stream.title ? *stream.title : "No title";
  if (season) displayName += " S" + *season;

  std::shared_ptr<DocSource> source;
  if (stream.infoHash) {
    source = std::make_shared<TorrentSource>(item.id, displayName, *stream.infoHash, displayName + ".mp4", season);
  } else if (stream.url) {
    auto media = std::make_shared<MediaURLSource>(item.id, displayName, *stream.url);
    for (auto& [name, value] : stream.requestHeaders()) media->headers[name] = value;
    source = std::move(media);
  } else {
    return std::nullopt;
  }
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

Task<void> StremioConnectionService::getStreams(Meta item, StreamCallback callback,
                                                std::optional<std::string> season) {
  auto gathered = std::make_shared<std::vector<StreamList>>();
  auto join = std::make_shared<Join>();
  join->remaining = config.addons.size();
  // Each add-on's task starts now and runs until its first request is on the wire.
  for (const auto& manifestUrl : config.addons) {
    Task<void> task = _streamsOfAddon(manifestUrl, item, season, gathered, callback);
    Task<void> counted = countDown(std::move(task), join);
    std::move(counted).detach();
  }
  JoinAwaiter allDone{join.get()};
  co_await allDone;
}

Task<void> StremioConnectionService::_streamsOfAddon(std::string manifestUrl, Meta item,
                                                     std::optional<std::string> season,
                                                     std::shared_ptr<std::vector<StreamList>> gathered,
                                                     StreamCallback callback) {
  std::exception_ptr failure;
  try {
    StremioManifest manifest = co_await _getManifest(manifestUrl);
    for (const auto& resource : manifest.resources) {
      if (!doesAddonSupportStream(resource, manifest, item)) continue;
      std::string url = _addonResourceURL(manifestUrl, "/stream/" + item.type + "/" + encodeURIComponent(item.id) + ".json");
      log(addon_text::loggableUrl(url));
      HttpResponse res = co_await HttpClient::shared().get(url);
      if (res.status == 404) {
        callback(nullptr, std::make_exception_ptr(std::runtime_error("Invalid status code for the addon " +
                                                                     manifest.name + " with id " + manifest.id)));
        continue;
      }
      auto response =
          StreamResponse::fromJson(parseJsonObject(addon_text::responseText(res.body, res.header("Content-Type"))));
      for (const auto& line : response.leftOut) log(line);
      for (const auto& stream : response.streams)
        if (auto choice = videoStreamToStreamList(stream, item, season, manifest)) gathered->push_back(std::move(*choice));
      callback(gathered.get(), nullptr);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    log("Failed to get streams from " + addon_text::loggableUrl(manifestUrl) + ": " + describeFailure(failure));
    callback(nullptr, failure);
  }
}

}  // namespace korvel
