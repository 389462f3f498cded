/*
 * Builds ascending page lists from rounded, clamped ends.
 */
#include "app/features/doc_viewer/pdf/page_range.h"

#include <algorithm>
#include <cmath>

namespace korvel {

std::vector<int> pagesInRange(double start, double end, int pageCount) {
  std::vector<int> out;
  // The inner max keeps clamp's upper bound from falling below 1. With 5 pages, 7.6 and 2.2 become
  // 5 and 2, then swap to give 2..5.
  int a = std::clamp(static_cast<int>(std::lround(start)), 1, std::max(1, pageCount));
  int b = std::clamp(static_cast<int>(std::lround(end)), 1, std::max(1, pageCount));
  if (a > b) std::swap(a, b);
  for (int p = a; p <= b; ++p) out.push_back(p);
  return out;
}

std::vector<int> allPages(int pageCount) { return pagesInRange(1, pageCount, pageCount); }

}  // namespace korvel
