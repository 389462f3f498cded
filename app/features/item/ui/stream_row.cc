/*
 * Implements a reusable list row: the widgets are built once, and bind fills them with one stream
 * after another. A control added by setTrailing sits inside what is itself a button, so mapping
 * and Tab movement are handled here to keep it within reach of pointer and keyboard.
 */
#include "app/features/item/ui/stream_row.h"

namespace korvel {

StreamRow::StreamRow() {
  set_name("stream-row");
  set_relief(Gtk::RELIEF_NONE);
  get_style_context()->add_class("korvel-card-row");
  _icon.set_valign(Gtk::ALIGN_START);
  _title.set_name("stream-title");
  _title.set_xalign(0);
  _title.set_ellipsize(Pango::ELLIPSIZE_END);
  _title.get_style_context()->add_class("korvel-episode-title");
  _subtitle.set_name("stream-subtitle");
  _subtitle.set_xalign(0);
  _subtitle.set_yalign(0);
  _subtitle.set_ellipsize(Pango::ELLIPSIZE_END);
  _subtitle.get_style_context()->add_class("korvel-dim");
  _texts.pack_start(_title, Gtk::PACK_SHRINK);
  _texts.pack_start(_subtitle, Gtk::PACK_EXPAND_WIDGET);
  _box.set_margin_start(4);
  _box.set_margin_end(4);
  _box.pack_start(_icon, Gtk::PACK_SHRINK);
  _box.pack_start(_texts, Gtk::PACK_EXPAND_WIDGET);
  add(_box);
  show_all();
}

void StreamRow::bind(const StreamList& entry, size_t index, const std::string& subtitle) {
  // The entry is copied, so the row does not depend on the list it came from. entry() reads this
  // value and is valid only after a first bind.
  _entry = entry;
  _index = index;
  bool torrent = dynamic_cast<const TorrentSource*>(entry.source.get()) != nullptr;
  // An external page decides the icon first, even for a torrent source.
  _icon.set_from_icon_name(entry.externalUrl ? "web-browser-symbolic"
                           : torrent         ? "network-transmit-receive-symbolic"
                                             : "media-playback-start-symbolic",
                           Gtk::ICON_SIZE_LARGE_TOOLBAR);
  _title.set_text(entry.title);
  _subtitle.set_text(subtitle);
  set_tooltip_text(entry.title);
}

namespace {
// A button maps its input window over its children; buttons inside the row must be on top again.
void raiseButtons(Gtk::Widget& widget) {
  if (auto* button = dynamic_cast<Gtk::Button*>(&widget)) {
    if (GdkWindow* w = gtk_button_get_event_window(button->gobj()); w && gdk_window_is_visible(w)) gdk_window_raise(w);
  }
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
    for (auto* child : container->get_children()) raiseButtons(*child);
}
}  // namespace

void StreamRow::on_map() {
  // The base class shows the row's own input window, so the trailing buttons can be raised above
  // it only afterwards.
  Gtk::Button::on_map();
  if (_trailing) raiseButtons(*_trailing);
}

bool StreamRow::on_focus(Gtk::DirectionType direction) {
  // A focusable button never hands Tab on to its children, which would leave the trailing
  // controls (the download button) out of reach of the keyboard: step through them by hand.
  bool forward = direction == Gtk::DIR_TAB_FORWARD;
  bool backward = direction == Gtk::DIR_TAB_BACKWARD;
  if (!_trailing || !_trailing->get_visible() || (!forward && !backward)) return Gtk::Button::on_focus(direction);
  bool inside = get_focus_child() != nullptr;
  if (forward) {
    // Tab goes to the row, then through the trailing control; a false from child_focus lets the
    // focus move on to the next widget.
    if (!is_focus() && !inside) {
      grab_focus();
      return true;
    }
    return _trailing->child_focus(direction);
  }
  // Shift+Tab runs the same path in reverse: the trailing control first, then the row, then out of
  // it.
  if (inside) {
    if (_trailing->child_focus(direction)) return true;
    grab_focus();
    return true;
  }
  if (is_focus()) return false;
  if (_trailing->child_focus(direction)) return true;
  grab_focus();
  return true;
}

void StreamRow::setTrailing(Gtk::Widget& widget) {
  _trailing = &widget;
  _box.pack_end(widget, Gtk::PACK_SHRINK);
  widget.show();
}

}  // namespace korvel
