#pragma once
// The torrent engine's failures in the user's words. The engine answers a failed call with
// {"error_kind", "error"}; the kind decides what the user reads, the engine's text is for the log.
#include <stdexcept>
#include <string>

#include "platform/http/http_client.h"

namespace korvel {

class TorrentEngineError : public std::runtime_error {
 public:
  TorrentEngineError(std::string kind, std::string detail);
  // The engine's "error_kind"; "" when it named none.
  const std::string& kind() const { return _kind; }
  const std::string& detail() const { return _detail; }

 private:
  std::string _kind;
  std::string _detail;
};

// What the user reads for an error kind; an unknown kind reads as a general failure.
std::string torrentEngineErrorText(const std::string& kind);

// Throws TorrentEngineError when `response` is a failure: a status of 400 or more, with or without
// the engine's error document.
void throwIfTorrentEngineFailed(const HttpResponse& response);

}  // namespace korvel
