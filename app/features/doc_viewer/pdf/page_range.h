#pragma once
// Page lists for the assistant's page choice.
#include <vector>

namespace korvel {
// Pages start..end inclusive, both taken as whole numbers (rounded) and kept within 1..pageCount.
std::vector<int> pagesInRange(double start, double end, int pageCount);
std::vector<int> allPages(int pageCount);
}  // namespace korvel
