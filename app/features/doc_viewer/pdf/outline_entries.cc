/*
 * Walks the outline tree recursively, appending to one list.
 */
#include "app/features/doc_viewer/pdf/outline_entries.h"

namespace korvel {
namespace {
void flatten(const std::vector<PdfOutlineNode>& nodes, int depth, std::vector<OutlineEntry>& out) {
  for (const auto& n : nodes) {
    // The parent goes in before its children: chapter, section, chapter gives depths 0, 1, 0.
    out.push_back({n.title, n.dest, depth});
    flatten(n.children, depth + 1, out);
  }
}
}  // namespace

std::vector<OutlineEntry> flattenOutline(const std::vector<PdfOutlineNode>& nodes) {
  std::vector<OutlineEntry> out;
  flatten(nodes, 0, out);
  return out;
}

}  // namespace korvel
