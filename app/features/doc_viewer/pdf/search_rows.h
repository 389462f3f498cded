#pragma once
// The rows of the search result list: a header row −n before the first match on page n, then one
// row per match; and for each match, the row it is shown at. A new search run starts over; later
// reports of the same run only append.
#include <optional>
#include <vector>

#include "app/features/doc_viewer/pdf/search_match.h"

namespace korvel {

class SearchRows {
 public:
  static constexpr double kRowHeight = 50;
  void update(int run, const std::vector<SearchMatch>& matches);
  void clear();
  const std::vector<int>& entries() const { return _entries; }
  const std::vector<int>& matchRows() const { return _matchRows; }
  int seenRun() const { return _run; }

 private:
  int _run = -1;
  std::vector<int> _entries;
  std::vector<int> _matchRows;
};

// Where the list must scroll so the row shows, or nothing when it already does.
std::optional<double> scrollToShowRow(int row, double offset, double viewportHeight);

}  // namespace korvel
