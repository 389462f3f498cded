/*
 * Turns a failed answer from the torrent engine into an exception that carries two texts.
 * throwIfTorrentEngineFailed reads the error kind and the engine's own words from the body, and
 * the exception looks up the sentence for that kind. what() is therefore fit for the user, while
 * detail() keeps the status and the engine's text.
 */
#include "app/features/doc_viewer/torrent/torrent_engine_error.h"

#include <nlohmann/json.hpp>

#include <map>

namespace korvel {

// The base class is initialised before the members, so kind is still whole when its text is looked
// up and is moved away only afterwards.
TorrentEngineError::TorrentEngineError(std::string kind, std::string detail)
    : std::runtime_error(torrentEngineErrorText(kind)), _kind(std::move(kind)), _detail(std::move(detail)) {}

std::string torrentEngineErrorText(const std::string& kind) {
  static const std::map<std::string, std::string> texts = {
      {"metadata_timeout", "No peer has this torrent right now."},
      {"torrent_not_found", "The torrent engine no longer has this torrent."},
      {"no_metadata", "The torrent's list of files has not arrived yet."},
      {"file_not_found", "The torrent has no such file."},
      {"bad_file_index", "The torrent has no such file."},
      {"bad_info_hash", "This torrent's identifier is not valid."},
      {"bad_magnet", "The torrent engine could not read the link to this torrent."},
      {"too_large", "The request was too large for the torrent engine."},
      {"forbidden_secret", "The torrent engine at this address does not accept requests from Korvel. Restart Korvel or "
                           "the engine."},
      {"forbidden_origin", "The torrent engine refused the request."},
      {"forbidden_host", "The torrent engine refused the request."},
      {"bad_host", "The torrent engine refused the request."},
      {"not_found", "The torrent engine does not know this request. It may be a different program."},
      {"method_not_allowed", "The torrent engine does not know this request. It may be a different program."},
      {"bad_request", "The torrent engine did not understand the request."},
      {"internal", "Something went wrong inside the torrent engine."},
  };
  auto it = texts.find(kind);
  return it != texts.end() ? it->second : "The torrent engine could not do what was asked.";
}

void throwIfTorrentEngineFailed(const HttpResponse& response) {
  if (response.status < 400) return;
  std::string kind, detail = "HTTP " + std::to_string(response.status);
  // With exceptions turned off, a body that is not JSON gives a value that is no object. The kind
  // then stays empty, which reads as the general failure, and the detail is just the status, such
  // as HTTP 502.
  auto doc = nlohmann::json::parse(response.text(), nullptr, false);
  if (doc.is_object()) {
    if (auto k = doc.find("error_kind"); k != doc.end() && k->is_string()) kind = k->get<std::string>();
    if (auto e = doc.find("error"); e != doc.end() && e->is_string()) detail += ": " + e->get<std::string>();
  }
  throw TorrentEngineError(kind, detail);
}

}  // namespace korvel
