/*
 * Wraps each added widget in a row with a grip that acts as drag source, and turns both a drop and
 * Alt+arrow into a call of dropAt, which checks the move and emits the signal. A drag carries the
 * row's index as decimal text; onDragData parses it, and gapAt turns the pointer's height into a
 * gap. _enabled gates the grips, the motion feedback, the received data and dropAt itself.
 */
#include "platform/widgets/reorder_list.h"

#include <string>

namespace korvel {

namespace {
const char* kTarget = "KORVEL_REORDER_ROW";
std::vector<Gtk::TargetEntry> targets() { return {Gtk::TargetEntry(kTarget, Gtk::TARGET_SAME_APP, 0)}; }
}  // namespace

ReorderList::ReorderList() {
  set_selection_mode(Gtk::SELECTION_NONE);
  get_style_context()->add_class("korvel-reorder-list");
  drag_dest_set(targets(), Gtk::DEST_DEFAULT_ALL, Gdk::ACTION_MOVE);
  signal_drag_data_received().connect(sigc::mem_fun(*this, &ReorderList::onDragData));
  signal_drag_motion().connect(sigc::mem_fun(*this, &ReorderList::onDragMotion), false);
  signal_drag_leave().connect([this](const Glib::RefPtr<Gdk::DragContext>&, guint) { drag_unhighlight_row(); });
}

Gtk::ListBoxRow& ReorderList::addRow(Gtk::Widget& child) {
  auto* row = Gtk::manage(new Gtk::ListBoxRow());
  // The list box takes presses on its rows for itself; a window of the row's own starts drags.
  auto* grip = Gtk::manage(new Gtk::EventBox());
  grip->set_name("reorder-grip");
  grip->add(child);
  row->add(*grip);
  row->set_activatable(false);
  grip->signal_drag_data_get().connect(
      [row](const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint, guint) {
        // Read when the data is asked for rather than when the row was made, so rows added or
        // deleted since then are counted.
        std::string index = std::to_string(row->get_index());
        data.set(kTarget, 8, reinterpret_cast<const guint8*>(index.data()), int(index.size()));
      });
  grip->signal_drag_begin().connect([row](const Glib::RefPtr<Gdk::DragContext>& context) {
    // The row itself as the drag image, so the user sees what moves.
    auto alloc = row->get_allocation();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, std::max(alloc.get_width(), 1),
                                               std::max(alloc.get_height(), 1));
    auto cr = Cairo::Context::create(surface);
    gtk_widget_draw(GTK_WIDGET(row->gobj()), cr->cobj());
    context->set_icon(surface);
  });
  append(*row);
  row->show_all();
  // A row added while reordering is off gets no drag source; setReorderEnabled supplies it later.
  if (_enabled) grip->drag_source_set(targets(), Gdk::BUTTON1_MASK, Gdk::ACTION_MOVE);
  return *row;
}

Gtk::Widget* ReorderList::gripOf(Gtk::Widget* row) {
  auto* r = dynamic_cast<Gtk::ListBoxRow*>(row);
  return r ? r->get_child() : nullptr;
}

void ReorderList::clearRows() {
  // Rows are managed: deleting one takes it out of the list too; removing it first would
  // already destroy it.
  for (auto* child : get_children()) delete child;
}

int ReorderList::rowCount() const { return int(const_cast<ReorderList*>(this)->get_children().size()); }

void ReorderList::setReorderEnabled(bool enabled) {
  if (enabled == _enabled) return;
  _enabled = enabled;
  for (auto* child : get_children()) {
    Gtk::Widget* grip = gripOf(child);
    if (!grip) continue;
    if (enabled) grip->drag_source_set(targets(), Gdk::BUTTON1_MASK, Gdk::ACTION_MOVE);
    else grip->drag_source_unset();
  }
}

int ReorderList::gapAt(int y) const {
  auto* self = const_cast<ReorderList*>(this);
  Gtk::ListBoxRow* row = self->get_row_at_y(y);
  // No row at y: above the list is the first gap, below the last row the final one.
  if (!row) return y < 0 ? 0 : rowCount();
  auto a = row->get_allocation();
  // The lower half of a row means the gap after it: for row 2 at y 40 with height 40, y 70 gives 3
  // and y 50 gives 2.
  return row->get_index() + (y > a.get_y() + a.get_height() / 2 ? 1 : 0);
}

bool ReorderList::onDragMotion(const Glib::RefPtr<Gdk::DragContext>& context, int, int y, guint time) {
  if (!_enabled) {
    // Action 0 tells the source that a drop here is refused.
    context->drag_status(Gdk::DragAction(0), time);
    return true;
  }
  if (auto* row = get_row_at_y(y)) drag_highlight_row(*row);
  return false;
}

void ReorderList::onDragData(const Glib::RefPtr<Gdk::DragContext>& context, int, int y, const Gtk::SelectionData& data,
                             guint, guint time) {
  drag_unhighlight_row();
  bool ok = false;
  if (_enabled && data.get_length() > 0) {
    std::string text = data.get_data_as_string();
    char* end = nullptr;
    long from = std::strtol(text.c_str(), &end, 10);
    // The whole text has to be a number and the row must still exist, or the drag ends as failed.
    if (end && *end == '\0' && from >= 0 && from < rowCount()) {
      dropAt(int(from), gapAt(y));
      ok = true;
    }
  }
  context->drag_finish(ok, false, time);
}

void ReorderList::dropAt(int from, int to) {
  if (!_enabled || from < 0 || from >= rowCount() || to < 0 || to > rowCount()) return;
  // Gaps 2 and 3 both border row 2, so neither would change the order.
  if (to == from || to == from + 1) return;  // dropped where it already is
  _reorder.emit(from, to);
}

bool ReorderList::on_key_press_event(GdkEventKey* event) {
  bool alt = (event->state & GDK_MOD1_MASK) != 0;
  if (alt && (event->keyval == GDK_KEY_Up || event->keyval == GDK_KEY_Down)) {
    auto* focus = dynamic_cast<Gtk::Window*>(get_toplevel()) ? dynamic_cast<Gtk::Window*>(get_toplevel())->get_focus()
                                                              : nullptr;
    for (Gtk::Widget* w = focus; w; w = w->get_parent()) {
      auto* row = dynamic_cast<Gtk::ListBoxRow*>(w);
      // Only a direct child of this list counts, so focus in a row of a nested list keeps
      // climbing.
      if (row && row->get_parent() == this) {
        int i = row->get_index();
        if (event->keyval == GDK_KEY_Up && i > 0) dropAt(i, i - 1);
        // Down skips the gap just below the row: row 1 goes to gap 3, after row 2, since gap 2
        // would leave it in place.
        if (event->keyval == GDK_KEY_Down && i + 1 < rowCount()) dropAt(i, i + 2);
        return true;
      }
    }
  }
  return Gtk::ListBox::on_key_press_event(event);
}

}  // namespace korvel
