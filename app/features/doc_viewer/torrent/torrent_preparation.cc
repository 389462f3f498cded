/*
 * Gets the torrent engine ready to stream one file of a torrent. prepareTorrent asks for the
 * torrent's details, launching the engine if it cannot be reached, then adds the torrent or starts
 * the known one. It asks again for the file list, lets chooseTorrentFile pick an index, restricts
 * the engine to that file and only then fills in source.url. Each step relies on the one before,
 * and a failure leaves as an exception with the address still empty.
 */
#include "app/features/doc_viewer/torrent/torrent_preparation.h"

#include <stdexcept>

#include "app/config.h"
#include "app/features/doc_viewer/torrent/magnet.h"
#include "app/features/doc_viewer/torrent/torrent_engine_access.h"
#include "app/features/doc_viewer/torrent/torrent_engine_error.h"
#include "app/features/doc_viewer/torrent/torrent_engine_launcher.h"
#include "platform/http/http_client.h"
#include "platform/json/json_document.h"

namespace korvel {
namespace {

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

nlohmann::json readObject(const HttpResponse& response, const std::string& what) {
  try {
    return parseJsonObject(response.text());
  } catch (const std::exception& e) {
    throw std::runtime_error("The torrent engine sent unreadable " + what + ": " + e.what());
  }
}

std::vector<TorrentFileEntry> readFiles(const nlohmann::json& details) {
  auto files = details.find("files");
  if (files == details.end() || !files->is_array())
    throw std::runtime_error("The torrent engine sent torrent details without \"files\"");
  // The position in this list is the index later sent back to the engine. A bad entry therefore
  // fails the whole list: skipping it would shift every file after it.
  std::vector<TorrentFileEntry> out;
  for (auto& f : *files) {
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string())
      throw std::runtime_error("The torrent engine sent a file without a \"name\"");
    TorrentFileEntry entry{f["name"].get<std::string>(), std::nullopt};
    // A length that is missing or not a number stays unset, and chooseTorrentFile counts it as 0.
    if (auto len = f.find("length"); len != f.end() && len->is_number()) entry.length = len->get<int64_t>();
    out.push_back(std::move(entry));
  }
  return out;
}

HttpRequest post(const std::string& engine, std::string url, std::optional<HttpBody> body = std::nullopt,
                 CancelScope::Token stop = {}) {
  HttpRequest r = torrentEngineRequest("POST", std::move(url), engine);
  r.body = std::move(body);
  r.cancel = std::move(stop);
  return r;
}

Task<HttpResponse> get(const std::string& engine, std::string url, CancelScope::Token stop) {
  HttpRequest r = torrentEngineRequest("GET", std::move(url), engine);
  r.cancel = std::move(stop);
  co_return co_await HttpClient::shared().send(std::move(r));
}

Task<HttpResponse> getDetails(const std::string& url, CancelScope::Token stop, const std::string& engine,
                              bool mayLaunch) {
  try {
    co_return co_await get(engine, url, stop);
  } catch (const HttpError& e) {
    // Only a transport failure leads to a launch, and only one retry follows it. The launch stands
    // after the handler because co_await is not allowed inside a catch block.
    if (!mayLaunch || e.kind() != HttpError::Kind::Transport) throw;
  }
  co_await launchTorrentEngine(engine);
  co_return co_await get(engine, url, stop);
}

}  // namespace

std::optional<size_t> chooseTorrentFile(const std::vector<TorrentFileEntry>& files, const std::string& fileName,
                                        std::optional<int64_t> fileIdx,
                                        const std::optional<std::string>& hintedFileName) {
  for (size_t i = 0; i < files.size(); ++i)
    if (baseName(files[i].name) == fileName) return i;
  // The sign is checked before the cast, since a negative index would turn into a huge size_t. An
  // index out of range falls through to the next rule.
  if (fileIdx && *fileIdx >= 0 && size_t(*fileIdx) < files.size()) return size_t(*fileIdx);
  if (hintedFileName && !hintedFileName->empty()) {
    for (size_t i = 0; i < files.size(); ++i)
      if (baseName(files[i].name) == *hintedFileName || files[i].name == *hintedFileName) return i;
  }
  // The comparison is strict, so the first of equals wins: videos with lengths unset, 700 and 700
  // give index 1. The first video is taken even without a length.
  std::optional<size_t> largest;
  for (size_t i = 0; i < files.size(); ++i) {
    if (kindFromFileName(files[i].name) != DocType::video) continue;
    if (!largest || files[i].length.value_or(0) > files[*largest].length.value_or(0)) largest = i;
  }
  return largest;
}

// source is held by reference across every wait, so the caller must keep it alive until the task
// ends; engine and stop are the coroutine's own copies.
Task<void> prepareTorrent(TorrentSource& source, std::string engine, CancelScope::Token stop) {
  // A second preparation that finds no file must not keep the first one's address.
  source.url.clear();
  // The hash comes from an add-on and goes into the engine's URL paths.
  if (!isValidInfoHash(source.infoHash)) throw std::runtime_error("Invalid torrent info hash");
  const std::string hash = source.infoHash;
  const std::string torrent = engine + "/torrents/" + hash;

  auto first = co_await getDetails(torrent, stop, engine, true);
  auto known = readObject(first, "torrent details");
  stop.throwIfCancelled();

  // The body is read before the status is judged, because an unknown torrent is an expected answer
  // here: it leads to adding the torrent, not to an error.
  auto kind = known.find("error_kind");
  if (kind != known.end() && kind->is_string() && *kind == "torrent_not_found") {
    throwIfTorrentEngineFailed(co_await HttpClient::shared().send(
        post(engine, engine + "/torrents?overwrite=true",
             HttpBody::text(magnetFor(hash, trackersInOrder(source.trackers, config::torrentTrackers()))), stop)));
  } else {
    // Known but still without its file list (a retry after no peer had it): started again all the same.
    bool waiting = kind != known.end() && kind->is_string() && (*kind == "metadata_timeout" || *kind == "no_metadata");
    if (!waiting) throwIfTorrentEngineFailed(first);
    throwIfTorrentEngineFailed(co_await HttpClient::shared().send(post(engine, torrent + "/start", std::nullopt, stop)));
  }
  stop.throwIfCancelled();

  // The engine answers once a peer has sent the file list, or says that none has.
  auto again = co_await get(engine, torrent, stop);
  throwIfTorrentEngineFailed(again);
  auto files = readFiles(readObject(again, "torrent details"));
  stop.throwIfCancelled();

  auto index = chooseTorrentFile(files, source.fileName, source.fileIdx, source.hintedFileName);
  if (!index) throw std::runtime_error("No file named " + source.fileName + " in the torrent");
  // For index 2 this is {"only_files":[2]}; the inner braces make the array.
  nlohmann::json only = {{"only_files", {*index}}};
  throwIfTorrentEngineFailed(co_await HttpClient::shared().send(
      post(engine, torrent + "/update_only_files", HttpBody::json(only.dump()), stop)));
  stop.throwIfCancelled();
  source.url = torrent + "/stream/" + std::to_string(*index);
}

}  // namespace korvel
