#pragma once
#include <optional>
#include <string>
#include <vector>

#include "app/features/doc_viewer/doc_source.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

struct TorrentFileEntry {
  std::string name;               // path inside the torrent
  std::optional<int64_t> length;  // bytes, when the engine tells
};

// Which file of the torrent plays: the first whose base name is `fileName`; else the add-on's
// file index; else the file the add-on named; else the largest video file. None: nullopt.
std::optional<size_t> chooseTorrentFile(const std::vector<TorrentFileEntry>& files, const std::string& fileName,
                                        std::optional<int64_t> fileIdx,
                                        const std::optional<std::string>& hintedFileName);

// Makes sure the engine at `engine` has the torrent, restricts it to the chosen file and points
// `source.url` at that file's stream. Requests go one after another; `stop` ends it between them.
Task<void> prepareTorrent(TorrentSource& source, std::string engine, CancelScope::Token stop = {});

}  // namespace korvel
