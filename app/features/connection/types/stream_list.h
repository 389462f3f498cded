#pragma once
// A playable choice of the stream list, and the add-on that offered it.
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
};

// Called while an item's streams are gathered: the whole list so far (the same list each time)
// and no error, or no list and the failure of one add-on.
using StreamCallback =
    std::function<void(const std::vector<StreamList>* choices, std::exception_ptr error)>;

}  // namespace korvel
