/*
 * Extends the result rows as matches arrive and works out scroll offsets.
 */
#include "app/features/doc_viewer/pdf/search_rows.h"

namespace korvel {

void SearchRows::clear() {
  _entries.clear();
  _matchRows.clear();
}

void SearchRows::update(int run, const std::vector<SearchMatch>& matches) {
  if (run != _run) {
    clear();
    _run = run;
  }
  // Resumes after the matches already placed. Pages 2, 2, 5 give entries -2, 0, 1, -5, 2 and match
  // rows 1, 2, 4.
  for (size_t i = _matchRows.size(); i < matches.size(); ++i) {
    if (i == 0 || matches[i].page != matches[i - 1].page) _entries.push_back(-matches[i].page);
    _matchRows.push_back(static_cast<int>(_entries.size()));
    _entries.push_back(static_cast<int>(i));
  }
}

std::optional<double> scrollToShowRow(int row, double offset, double viewportHeight) {
  double top = SearchRows::kRowHeight * row, bottom = top + SearchRows::kRowHeight;
  // Row 3 ends at 200, so a 120 high viewport at offset 0 scrolls to 80.
  if (bottom > offset + viewportHeight) return bottom - viewportHeight;
  if (top < offset) return top;
  return std::nullopt;
}

}  // namespace korvel
