#pragma once
// One occurrence of the searched text, as the search panel and the page highlights need it.
#include <string>
#include <vector>

#include "platform/pdf/pdf_document.h"

namespace korvel {

struct SearchFragment {
  int index = 0;     // start within the page text, in characters
  std::string text;
};

struct SearchMatch {
  int page = 1;  // 1-based
  std::vector<SearchFragment> fragments;
  int startOffset = 0;  // within the first fragment
  int endOffset = 0;    // within the last fragment
  std::vector<PdfRect> rects;  // points, for the highlight
};

// The line of the page text holding a match, in three runs: before, the match, after.
struct MatchLine {
  std::string before, match, after;
};
// Character positions throughout (the page text is UTF-8); positions past the text are clamped.
MatchLine matchLine(const std::string& pageText, const SearchMatch& match);
// The fragments' texts joined, shown until the page text is in.
std::string fragmentsText(const SearchMatch& match);

// Highlight boxes for characters [from, to): one box per run of characters on the same line.
std::vector<PdfRect> boxesFor(const std::vector<PdfRect>& charBoxes, int from, int to);

}  // namespace korvel
