#pragma once
// The outline flattened depth first, each entry with its depth (0 for top-level nodes).
#include <vector>

#include "platform/pdf/pdf_document.h"

namespace korvel {

struct OutlineEntry {
  std::string title;
  PdfDest dest;
  int depth = 0;
};

std::vector<OutlineEntry> flattenOutline(const std::vector<PdfOutlineNode>& nodes);

}  // namespace korvel
