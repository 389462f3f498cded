/*
 * Turns page sizes in points into pixel positions, and content offsets back into page indices. The
 * reset() pass stores ascending page tops, which the lookups then search by bisection. It must run
 * again whenever the sizes or the scale change. The zoom helpers work on indices into one fixed
 * ascending table.
 */
#include "platform/pdf/pdf_layout.h"

#include <algorithm>
#include <cmath>

namespace korvel {

const std::vector<double>& pdfZoomSteps() {
  static const std::vector<double> steps{0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};
  return steps;
}

int pdfZoomIndexOf(double zoom) {
  const auto& s = pdfZoomSteps();
  int best = 0;
  for (int i = 1; i < static_cast<int>(s.size()); ++i)
    if (std::abs(s[i] - zoom) < std::abs(s[best] - zoom)) best = i;
  return best;
}
int pdfZoomIn(int index) { return std::min(index + 1, static_cast<int>(pdfZoomSteps().size()) - 1); }
int pdfZoomOut(int index) { return std::max(index - 1, 0); }
int pdfDoubleTapZoom(int index) {
  const auto& s = pdfZoomSteps();
  if (s[index] > 1.0) return pdfZoomOut(index);
  return index + 1 < static_cast<int>(s.size()) ? index + 1 : 0;
}

void PdfLayout::reset(const std::vector<PdfSize>& sizes, double pixelsPerPoint) {
  _sizes = sizes;
  _scale = pixelsPerPoint;
  _tops.resize(sizes.size());
  double y = kMargin, w = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    _tops[i] = y;
    // Rounding up keeps tops on whole pixels: a page 100.2 high at 8 puts the next at 8 + 101 + 8
    // = 117.
    y += std::ceil(sizes[i].height * _scale) + kMargin;
    w = std::max(w, std::ceil(sizes[i].width * _scale));
  }
  _height = sizes.empty() ? 0 : y;
  _width = w + 2 * kMargin;
}

double PdfLayout::pageLeft(int page, double viewWidth) const {
  double w = pageWidth(page);
  return std::max(kMargin, std::floor((std::max(viewWidth, _width) - w) / 2));
}

int PdfLayout::pageAt(double y) const {
  if (_tops.empty()) return -1;
  auto it = std::upper_bound(_tops.begin(), _tops.end(), y);
  return it == _tops.begin() ? 0 : static_cast<int>(it - _tops.begin()) - 1;
}

std::pair<int, int> PdfLayout::visiblePages(double y0, double y1) const {
  if (_tops.empty()) return {0, -1};
  int first = pageAt(y0);
  // An offset in the margin below a page belongs to that page's slot, so step past it. If the
  // range ends in that margin too, first exceeds last.
  if (_tops[first] + pageHeight(first) <= y0) ++first;
  int last = pageAt(std::max(y0, y1 - 1));
  return {first, last};
}

}  // namespace korvel
