#pragma once
// Where pages sit in the view: stacked vertically and centred, a margin around and between them.
// Pure arithmetic, in device pixels, so the view can answer "which pages show" without drawing.
#include <cstddef>
#include <vector>

#include "platform/pdf/pdf_document.h"

namespace korvel {

// Zoom factors; 1 draws a point as 96/72 pixels, as a screen at 96 dpi shows paper.
const std::vector<double>& pdfZoomSteps();
int pdfZoomIndexOf(double zoom);  // the nearest step
int pdfZoomIn(int index);         // the next larger step (stays at the largest)
int pdfZoomOut(int index);        // the next smaller step (stays at the smallest)
// A double tap: one step out above 1, otherwise one step in, wrapping from the largest to the smallest.
int pdfDoubleTapZoom(int index);

class PdfLayout {
 public:
  static constexpr double kMargin = 8;
  void reset(const std::vector<PdfSize>& sizes, double pixelsPerPoint);

  double scale() const { return _scale; }
  double contentWidth() const { return _width; }
  double contentHeight() const { return _height; }
  int pageCount() const { return static_cast<int>(_tops.size()); }
  double pageTop(int page) const { return _tops[page]; }
  double pageWidth(int page) const { return _sizes[page].width * _scale; }
  double pageHeight(int page) const { return _sizes[page].height * _scale; }
  // Left edge of a page in a view `viewWidth` wide (centred; at the margin when wider).
  double pageLeft(int page, double viewWidth) const;
  // The page whose slot (page plus the margin below it) holds content offset y.
  int pageAt(double y) const;
  // First and last page meeting [y0, y1); first > last when none.
  std::pair<int, int> visiblePages(double y0, double y1) const;

 private:
  std::vector<PdfSize> _sizes;
  std::vector<double> _tops;
  double _scale = 1, _width = 0, _height = 0;
};

}  // namespace korvel
