/*
 * Shows the outline as a flat, indented list and passes the destination of an activated row to the
 * callback. Rows are appended in the order of _entries, so a row's index also finds its entry.
 */
#include "app/features/doc_viewer/pdf/ui/outline_view.h"

namespace korvel {

OutlineView::OutlineView(std::function<void(const PdfDest&)> onOpen) : _onOpen(std::move(onOpen)) {
  set_name("OutlineView");
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _list.set_selection_mode(Gtk::SELECTION_NONE);
  _list.set_activate_on_single_click(true);
  _list.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
    int i = row->get_index();
    if (i >= 0 && i < static_cast<int>(_entries.size())) _onOpen(_entries[i].dest);
  });
  add(_list);
  // Starts empty, which also hides the view until an outline arrives.
  setOutline({});
}

void OutlineView::setOutline(const std::vector<PdfOutlineNode>& outline) {
  // Old rows leave the list before _rows drops them.
  for (auto* child : _list.get_children()) _list.remove(*child);
  _rows.clear();
  _entries = flattenOutline(outline);
  for (const auto& e : _entries) {
    auto* label = Gtk::manage(new Gtk::Label(e.title));
    label->set_xalign(0);
    label->set_single_line_mode(true);
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    // Each level adds 16 pixels, so depth 2 starts at 40.
    label->set_margin_start(16 * e.depth + 8);
    label->set_margin_end(8);
    label->set_margin_top(8);
    label->set_margin_bottom(8);
    auto* row = new Gtk::ListBoxRow();
    _rows.emplace_back(row);
    row->set_name("outline-entry");
    row->add(*label);
    _list.append(*row);
  }
  _list.show_all();
  // An empty outline takes no width; -1 leaves the height unset.
  set_size_request(_entries.empty() ? 0 : 200, -1);
  set_visible(!_entries.empty());
}

}  // namespace korvel
