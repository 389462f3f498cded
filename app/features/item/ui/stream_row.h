#pragma once
// One stream of the list: its title and, below it, the description and the add-on's name.
#include <gtkmm.h>

#include "app/features/connection/types/stream_list.h"

namespace korvel {

class StreamRow : public Gtk::ListBoxRow {
 public:
  StreamRow(const StreamList& entry, std::string subtitle);

  const StreamList& entry() const { return _entry; }
  // A control at the row's end (the download control of a direct stream).
  void setTrailing(Gtk::Widget& widget);

 private:
  StreamList _entry;
  Gtk::Box _box{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Box _texts{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Image _icon;
  Gtk::Label _title;
  Gtk::Label _subtitle;
};

}  // namespace korvel
