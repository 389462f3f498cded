#pragma once
// The statistics document a client polls while it buffers.
#include <nlohmann/json.hpp>

#include <string>

#include "torrentd/engine.h"

namespace korvel::torrentd {

nlohmann::json statsDocument(Engine& engine, const std::string& key, const lt::torrent_handle& handle);

// "1.50 MB/s"; "42s", "3m 05s", "1h 02m".
std::string rateText(int64_t bytesPerSecond);
std::string durationText(int64_t seconds);

}  // namespace korvel::torrentd
