/*
 * Builds one list row from a record, entirely in the constructor: statusLookOf() decides the text,
 * colours, control and whether there is a bar, and the constructor turns that into widgets. The
 * row keeps its own copy of the record and has no method to update itself, so a changed record
 * needs a new row. A click on the control goes back to the owner through onControl.
 */
#include "app/features/downloads/ui/download_item.h"

#include "platform/widgets/icon_button.h"

namespace korvel {

namespace {
// Gives the style class for both the status line and the bar. With no default case, a compiler can
// warn when a new colour is not handled.
const char* colourClass(StatusColour c) {
  switch (c) {
    case StatusColour::grey: return "grey";
    case StatusColour::blue: return "blue";
    case StatusColour::green: return "green";
    case StatusColour::red: return "red";
    case StatusColour::orange: return "orange";
  }
  // Reached only by a value outside the enumerators.
  return "grey";
}
}  // namespace

// With an empty display name and the file name "a.mp4", the title is "a.mp4".
std::string DownloadItem::titleOf(const TaskRecord& r) {
  return r.task.displayName.empty() ? r.task.filename : r.task.displayName;
}

DownloadItem::DownloadItem(const TaskRecord& record, std::function<void(StatusControl)> onControl) : _record(record) {
  StatusLook look = statusLookOf(record);
  set_name("download-item");
  // The list box reports activation only for activatable rows.
  set_activatable(true);
  _card.get_style_context()->add_class("korvel-download-card");
  _tile.get_style_context()->add_class("korvel-download-tile");
  _icon.set_from_icon_name("video-x-generic-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
  _tile.set_size_request(44, 44);
  _tile.set_hexpand(false);
  _tile.set_center_widget(_icon);
  _tile.set_valign(Gtk::ALIGN_CENTER);

  _title.set_name("download-title");
  _title.set_text(titleOf(record));
  _title.set_xalign(0);
  // Without this a long title would set the minimum width of the row.
  _title.set_ellipsize(Pango::ELLIPSIZE_END);
  _title.get_style_context()->add_class("korvel-download-title");
  _status.set_name("download-status");
  _status.set_text(look.text);
  _status.set_xalign(0);
  _status.set_ellipsize(Pango::ELLIPSIZE_END);
  _status.get_style_context()->add_class("korvel-download-status");
  _status.get_style_context()->add_class(colourClass(look.colour));
  _texts.pack_start(_title, false, false);
  _texts.pack_start(_status, false, false);
  _texts.set_valign(Gtk::ALIGN_CENTER);

  // Label and icon are chosen by the same tests, and both fall through to delete, so a new control
  // needs a branch in each.
  const char* label = look.control == StatusControl::pause ? "Pause" : look.control == StatusControl::resume ? "Resume" : "Delete";
  const char* icon = look.control == StatusControl::pause    ? "media-playback-pause-symbolic"
                     : look.control == StatusControl::resume ? "media-playback-start-symbolic"
                                                             : "user-trash-symbolic";
  makeIconButton(_control, icon, label).set_valign(Gtk::ALIGN_CENTER);
  // `look` is gone by the time of a click, so the handler takes a copy of the control.
  StatusControl control = look.control;
  // onControl must hold a function: calling an empty std::function throws.
  _control.signal_clicked().connect([onControl, control] { onControl(control); });

  _row.pack_start(_tile, false, false);
  _row.pack_start(_texts, true, true);
  _row.pack_end(_control, false, false);
  _card.pack_start(_row, false, false);
  // A bar that is not packed has no parent, so show_all() below does not reach it.
  if (look.showBar) {
    _bar.set_name("download-progress");
    // GTK expects a fraction from 0 to 1: -1 gives an empty bar and 1.2 a full one.
    _bar.set_fraction(std::clamp(record.progress, 0.0, 1.0));
    _bar.get_style_context()->add_class("korvel-download-bar");
    _bar.get_style_context()->add_class(colourClass(look.bar));
    _card.pack_start(_bar, false, false);
  }
  add(_card);
  show_all();
}

}  // namespace korvel
