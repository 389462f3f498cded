#pragma once
// One stream of the list: its title and, below it, the description and the add-on's name, each
// line cut with an ellipsis. Rows are reused for other streams as the list scrolls; pressing one
// (click, Enter or Space) opens the stream it shows.
#include <gtkmm.h>

#include <optional>

#include "app/features/connection/types/stream_list.h"

namespace korvel {

class StreamRow : public Gtk::Button {
 public:
  static constexpr int kHeight = 84;

  StreamRow();
  void bind(const StreamList& entry, size_t index, const std::string& subtitle);

  const StreamList& entry() const { return *_entry; }
  size_t index() const { return _index; }
  // A control at the row's end (the download control of a direct stream).
  void setTrailing(Gtk::Widget& widget);
  Gtk::Widget* trailing() const { return _trailing; }

 protected:
  void on_map() override;
  bool on_focus(Gtk::DirectionType direction) override;

 private:
  std::optional<StreamList> _entry;
  size_t _index = 0;
  Gtk::Widget* _trailing = nullptr;
  Gtk::Box _box{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Box _texts{Gtk::ORIENTATION_VERTICAL, 2};
  Gtk::Image _icon;
  Gtk::Label _title;
  Gtk::Label _subtitle;
};

}  // namespace korvel
