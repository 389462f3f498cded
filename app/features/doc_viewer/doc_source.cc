/*
 * Works out what kind of document a source holds and drives the torrent engine for torrent
 * sources. init() leaves the preparation to prepareTorrent, while dispose() sends a pause that
 * nobody waits for. Other sources have nothing to prepare.
 */
#include "app/features/doc_viewer/doc_source.h"

#include <stdexcept>

#include "app/config.h"
#include "app/features/doc_viewer/torrent/torrent_engine_access.h"
#include "app/features/doc_viewer/torrent/torrent_preparation.h"
#include "platform/core/log.h"
#include "platform/http/http_client.h"

namespace korvel {
namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// True for an empty string, so callers check the length first.
bool allOf(const std::string& s, bool (*pred)(char)) {
  for (char c : s)
    if (!pred(c)) return false;
  return true;
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isBase32(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '2' && c <= '7');
}

// Takes its strings by value: the coroutine keeps them while the request is out, even if the
// source is destroyed meanwhile.
Task<void> sendPause(std::string engine, std::string url) {
  HttpRequest request = torrentEngineRequest("POST", std::move(url), engine);
  try {
    co_await HttpClient::shared().send(std::move(request));
  } catch (const std::exception&) {
    // The engine may be gone already; pausing is best effort.
  }
}

}  // namespace

Task<void> DocSource::init(CancelScope::Token) { co_return; }

DocType kindFromFileName(const std::string& name) {
  // "Film.MKV" gives "mkv" and "a.tar.gz" gives "gz"; a name without a dot is taken whole, so
  // "pdf" counts as its own extension.
  size_t dot = name.rfind('.');
  std::string extension = dot == std::string::npos ? name : name.substr(dot + 1);
  for (char& c : extension) c = asciiLower(c);
  return getTypeFromExtension(extension);
}

DocType FileSource::kind() const { return kindFromFileName(path); }

DocType TorrentSource::kind() const { return kindFromFileName(fileName); }

bool isValidInfoHash(const std::string& infoHash) {
  return (infoHash.size() == 40 && allOf(infoHash, isHex)) ||
         (infoHash.size() == 32 && allOf(infoHash, isBase32));
}

Task<void> TorrentSource::init(CancelScope::Token stop) {
  co_await prepareTorrent(*this, config::torrentEngine(), std::move(stop));
}

void TorrentSource::dispose() {
  // The hash becomes part of the URL path, so one of another shape is never sent.
  if (!isValidInfoHash(infoHash)) {
    log("Not pausing a torrent with an invalid info hash");
    return;
  }
  std::string engine = config::torrentEngine();
  spawn(sendPause(engine, engine + "/torrents/" + infoHash + "/pause"));
}

}  // namespace korvel
