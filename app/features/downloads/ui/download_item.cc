/*
 * Builds the row's widgets once, then changes them in place through update(), which the
 * constructor also calls for the first display. The look computed from a record decides the status
 * text, the colours, the button and whether the bar shows. A click on the button passes the
 * control now shown to the page's callback, so the action matches the icon the user saw. The row
 * itself starts or stops no transfer.
 */
#include "app/features/downloads/ui/download_item.h"

#include "platform/widgets/focus_order.h"
#include "platform/widgets/icon_button.h"

namespace korvel {

namespace {
// The names serve as style classes. The return after the switch covers a value outside the
// enumerators.
const char* colourClass(StatusColour c) {
  switch (c) {
    case StatusColour::grey: return "grey";
    case StatusColour::blue: return "blue";
    case StatusColour::green: return "green";
    case StatusColour::red: return "red";
    case StatusColour::orange: return "orange";
  }
  return "grey";
}

void setColour(Gtk::Widget& w, StatusColour c) {
  auto style = w.get_style_context();
  // Style classes add up on a widget, so the old colour has to go first: a row turning from blue
  // to red would otherwise carry both classes.
  for (auto each : {StatusColour::grey, StatusColour::blue, StatusColour::green, StatusColour::red, StatusColour::orange})
    style->remove_class(colourClass(each));
  style->add_class(colourClass(c));
}

void setControl(Gtk::Button& button, StatusControl control) {
  // A control that is neither pause nor resume ends up as Delete with the trash icon, here and in
  // the icon choice below.
  const char* label = control == StatusControl::pause ? "Pause" : control == StatusControl::resume ? "Resume" : "Delete";
  const char* icon = control == StatusControl::pause    ? "media-playback-pause-symbolic"
                     : control == StatusControl::resume ? "media-playback-start-symbolic"
                                                        : "user-trash-symbolic";
  makeIconButton(button, icon, label);
}
}  // namespace

std::string DownloadItem::titleOf(const TaskRecord& r) {
  // Falls back to the file name when the task has no display name.
  return r.task.displayName.empty() ? r.task.filename : r.task.displayName;
}

DownloadItem::DownloadItem(const TaskRecord& record, std::string folder, std::function<void(StatusControl)> onControl,
                           std::function<void()> onShowInFolder)
    : _record(record), _onControl(std::move(onControl)) {
  set_name("download-item");
  set_activatable(true);
  _card.get_style_context()->add_class("korvel-download-card");
  _tile.get_style_context()->add_class("korvel-download-tile");
  _icon.set_from_icon_name("video-x-generic-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
  _tile.set_size_request(44, 44);
  _tile.set_hexpand(false);
  _tile.set_center_widget(_icon);
  _tile.set_valign(Gtk::ALIGN_CENTER);

  _title.set_name("download-title");
  _title.set_xalign(0);
  _title.set_ellipsize(Pango::ELLIPSIZE_END);
  _title.get_style_context()->add_class("korvel-download-title");
  _status.set_name("download-status");
  _status.set_xalign(0);
  _status.set_ellipsize(Pango::ELLIPSIZE_END);
  _status.get_style_context()->add_class("korvel-download-status");
  _size.set_name("download-size");
  _size.set_xalign(0);
  _size.set_ellipsize(Pango::ELLIPSIZE_END);
  _size.get_style_context()->add_class("korvel-download-detail");
  _folder.set_name("download-folder");
  _folder.set_text(folder);
  _folder.set_tooltip_text(folder);
  _folder.set_xalign(0);
  _folder.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
  _folder.get_style_context()->add_class("korvel-download-detail");
  _where.pack_start(_folder, false, true);
  // Without a callback the button is never packed, so show_all() below does not reach it. The
  // callback is moved into the signal and must not be used after that.
  if (onShowInFolder) {
    _showInFolder.set_name("Show in folder");
    _showInFolder.set_relief(Gtk::RELIEF_NONE);
    _showInFolder.get_style_context()->add_class("korvel-download-link");
    _showInFolder.signal_clicked().connect(std::move(onShowInFolder));
    _where.pack_start(_showInFolder, false, false);
  }
  _texts.pack_start(_title, false, false);
  _texts.pack_start(_status, false, false);
  _texts.pack_start(_size, false, false);
  _texts.pack_start(_where, false, false);
  _texts.set_valign(Gtk::ALIGN_CENTER);

  _control.set_valign(Gtk::ALIGN_CENTER);
  // Reads _shownControl at the time of the click, so update() can change the action without
  // connecting again.
  _control.signal_clicked().connect([this] { _onControl(_shownControl); });

  _row.pack_start(_tile, false, false);
  _row.pack_start(_texts, true, true);
  _row.pack_end(_control, false, false);
  // The control sits level with the title block's middle, above the folder line: it comes first.
  setFocusOrder(_row, {&_control, &_texts});
  _card.pack_start(_row, false, false);
  _bar.set_name("download-progress");
  _bar.get_style_context()->add_class("korvel-download-bar");
  _card.pack_start(_bar, false, false);
  add(_card);
  // Must come before update(), which hides the size line and the bar where they do not apply; in
  // the other order show_all() would bring them back.
  show_all();
  update(record);
}

void DownloadItem::update(const TaskRecord& record) {
  _record = record;
  StatusLook look = statusLookOf(record);
  _title.set_text(titleOf(record));
  _status.set_text(look.text);
  setColour(_status, look.colour);
  std::string size = sizeLineOf(record);
  _size.set_text(size);
  // Hidden when there is nothing to say, so that the box leaves no gap for an empty line.
  _size.set_visible(!size.empty());
  // _shownControl starts as del, so a row whose first control is Delete would compare equal and
  // its button would never get an icon. _controlSet forces the first pass; later updates with the
  // same control leave the button untouched.
  if (look.control != _shownControl || !_controlSet) {
    _controlSet = true;
    // The focus stays on the control while it changes from Pause to Resume.
    _shownControl = look.control;
    setControl(_control, look.control);
  }
  _bar.set_visible(look.showBar);
  if (look.showBar) {
    // The fraction is kept within 0 to 1, so a progress of 1.2 fills the bar. The bar has a colour
    // of its own, apart from the status line's.
    _bar.set_fraction(std::clamp(record.progress, 0.0, 1.0));
    setColour(_bar, look.bar);
  }
}

}  // namespace korvel
