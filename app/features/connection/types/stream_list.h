#pragma once
// A playable choice of the stream list, and the add-on that offered it.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/features/doc_viewer/doc_source.h"

namespace korvel {

struct StreamSource {
  std::string title;  // the add-on's name
  std::string id;     // the add-on's manifest id

  bool operator==(const StreamSource&) const = default;
};

struct StreamList {
  std::string title;
  std::optional<std::string> description;
  // A MediaURLSource or a TorrentSource; shared so a torrent prepared once stays prepared.
  std::shared_ptr<DocSource> source;
  StreamSource streamSource;
  // Carried from the add-on's stream for the screens after the list: which file of a torrent
  // to play, the name of the file behind the stream (downloads), and a torrent's peer sources.
  // A URL's request headers go on the source itself.
  std::optional<int64_t> fileIdx = std::nullopt;
  std::optional<std::string> fileName = std::nullopt;
  std::vector<std::string> sources = {};
  // A choice that opens this http or https page in the desktop's browser; `source` is then null.
  std::optional<std::string> externalUrl = std::nullopt;
};

// Called while an item's streams are gathered: the whole list so far (the same list each time)
// and no error, or no list and the failure of one add-on.
using StreamCallback =
    std::function<void(const std::vector<StreamList>* choices, std::exception_ptr error)>;

}  // namespace korvel
