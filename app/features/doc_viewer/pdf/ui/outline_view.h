#pragma once
// The outline side panel: the outline flattened, one line per entry, indented by depth. No width
// at all when the document has no outline.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/features/doc_viewer/pdf/outline_entries.h"

namespace korvel {

class OutlineView : public Gtk::ScrolledWindow {
 public:
  explicit OutlineView(std::function<void(const PdfDest&)> onOpen);
  void setOutline(const std::vector<PdfOutlineNode>& outline);
  const std::vector<OutlineEntry>& entries() const { return _entries; }
  Gtk::ListBox& list() { return _list; }

 private:
  std::function<void(const PdfDest&)> _onOpen;
  std::vector<OutlineEntry> _entries;
  Gtk::ListBox _list;
  std::vector<std::unique_ptr<Gtk::Widget>> _rows;  // freed when the outline is replaced
};

}  // namespace korvel
