#pragma once
// A list whose rows the user reorders by dragging (GTK 3 drag and drop within the program) or
// with Alt+Up / Alt+Down on the focused row. The list does not move rows itself: it reports
// "move row `from` to the gap before `to`" (to == count: the end) and the owner rebuilds it.
#include <gtkmm.h>

namespace korvel {

class ReorderList : public Gtk::ListBox {
 public:
  ReorderList();

  // Appends a row around `child` (managed); its index is its position.
  Gtk::ListBoxRow& addRow(Gtk::Widget& child);
  void clearRows();
  int rowCount() const;

  // While off (writes are out), drags and keys are refused.
  void setReorderEnabled(bool enabled);
  bool reorderEnabled() const { return _enabled; }

  // What a drop of row `from` does at the gap `to`; the drag handler ends here.
  void dropAt(int from, int to);

  sigc::signal<void(int, int)>& signalReorder() { return _reorder; }

 protected:
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  void onDragData(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y, const Gtk::SelectionData& data,
                  guint info, guint time);
  bool onDragMotion(const Glib::RefPtr<Gdk::DragContext>& context, int x, int y, guint time);
  int gapAt(int y) const;
  static Gtk::Widget* gripOf(Gtk::Widget* row);

  bool _enabled = true;
  sigc::signal<void(int, int)> _reorder;
};

}  // namespace korvel
