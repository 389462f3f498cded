#pragma once
// Where the paging of one library's catalogs stands. Add-ons page by offset ("skip") with page
// sizes of their own (50, 100, ...), and some ignore the offset altogether, so the next offset of
// each catalog is the number of items it has sent, and a catalog whose page brings nothing it had
// not sent before is done.
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace korvel {

struct CatalogCursor {
  struct Entry {
    int64_t received = 0;  // items the catalog sent so far, read or not: its next offset
    bool done = false;
    std::set<std::pair<std::string, std::string>> sent;  // (type, id) the catalog sent
  };

  int64_t page = 0;  // the page this cursor reads next
  std::vector<Entry> entries;  // one per catalog entry of the library, in config order
  std::set<std::pair<std::string, std::string>> shown;  // (type, id) on earlier pages

  explicit CatalogCursor(size_t entryCount = 0) : entries(entryCount) {}
  bool done() const {
    for (const auto& e : entries)
      if (!e.done) return false;
    return true;
  }
};

}  // namespace korvel
