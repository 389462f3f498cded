/*
 * Turns character positions of a match into text runs and highlight boxes. Positions are converted
 * to byte offsets before the text is cut, so multi-byte characters stay whole.
 */
#include "app/features/doc_viewer/pdf/search_match.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace korvel {
namespace {

// Byte position of character `chars`, clamped to the text.
size_t bytePos(const std::string& text, long chars) {
  long length = g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size()));
  chars = std::clamp(chars, 0L, length);
  return static_cast<size_t>(g_utf8_offset_to_pointer(text.c_str(), chars) - text.c_str());
}

}  // namespace

std::string fragmentsText(const SearchMatch& match) {
  std::string out;
  for (const auto& f : match.fragments) out += f.text;
  return out;
}

// In "ab\ncdef\ngh", a fragment "de" at index 4 with offsets 0 and 2 gives "c", "de" and "f".
MatchLine matchLine(const std::string& text, const SearchMatch& match) {
  MatchLine line;
  // The offset functions need valid UTF-8; otherwise the fragments alone are shown.
  if (match.fragments.empty() || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    line.match = fragmentsText(match);
    return line;
  }
  const auto& first = match.fragments.front();
  const auto& last = match.fragments.back();
  size_t a = bytePos(text, static_cast<long>(first.index) + match.startOffset);
  // Keeps the end from preceding the start, which would make the unsigned length b - a wrap.
  size_t b = std::max(a, bytePos(text, static_cast<long>(last.index) + match.endOffset));
  size_t firstStart = bytePos(text, first.index);
  long lastLen = g_utf8_strlen(last.text.c_str(), static_cast<gssize>(last.text.size()));
  size_t lastEnd = std::max(b, bytePos(text, static_cast<long>(last.index) + lastLen));
  // Looks only before the fragment; at position 0 the subtraction would wrap and search the whole
  // text.
  size_t nl = firstStart == 0 ? std::string::npos : text.rfind('\n', firstStart - 1);
  size_t lineStart = nl == std::string::npos ? 0 : nl + 1;
  lineStart = std::min(lineStart, a);
  size_t lineEnd = text.find('\n', lastEnd);
  if (lineEnd == std::string::npos) lineEnd = text.size();
  line.before = text.substr(lineStart, a - lineStart);
  line.match = text.substr(a, b - a);
  line.after = text.substr(b, lineEnd - b);
  return line;
}

std::vector<PdfRect> boxesFor(const std::vector<PdfRect>& boxes, int from, int to) {
  std::vector<PdfRect> out;
  from = std::max(from, 0);
  to = std::min<int>(to, static_cast<int>(boxes.size()));
  for (int i = from; i < to; ++i) {
    const auto& b = boxes[i];
    if (b.x2 <= b.x1 && b.y2 <= b.y1) continue;  // line feeds have no area
    // Joins a box whose top is within 1 of the run's and which starts no further left: x 10..15
    // and 15..20 become 10..20. Anything else starts a new box.
    if (!out.empty() && std::abs(out.back().y1 - b.y1) < 1 && b.x1 >= out.back().x1) {
      out.back().x2 = std::max(out.back().x2, b.x2);
      out.back().y2 = std::max(out.back().y2, b.y2);
    } else {
      out.push_back(b);
    }
  }
  return out;
}

}  // namespace korvel
