#include "app/features/item/ui/stream_row.h"

namespace korvel {

StreamRow::StreamRow(const StreamList& entry, std::string subtitle) : _entry(entry) {
  set_name("stream-row");
  bool torrent = dynamic_cast<const TorrentSource*>(entry.source.get()) != nullptr;
  _icon.set_from_icon_name(torrent ? "network-transmit-receive-symbolic" : "media-playback-start-symbolic",
                           Gtk::ICON_SIZE_LARGE_TOOLBAR);
  _icon.set_valign(Gtk::ALIGN_START);
  _title.set_text(entry.title);
  _title.set_name("stream-title");
  _title.set_xalign(0);
  // One line each, cut with an ellipsis: wrapped labels make every row measure itself per width,
  // which a list of a thousand streams cannot afford while rows arrive.
  _title.set_ellipsize(Pango::ELLIPSIZE_END);
  _title.get_style_context()->add_class("korvel-episode-title");
  _subtitle.set_text(subtitle);
  _subtitle.set_name("stream-subtitle");
  _subtitle.set_xalign(0);
  _subtitle.set_ellipsize(Pango::ELLIPSIZE_END);
  _subtitle.get_style_context()->add_class("korvel-dim");
  _texts.pack_start(_title, Gtk::PACK_SHRINK);
  _texts.pack_start(_subtitle, Gtk::PACK_SHRINK);
  _box.set_margin_top(8);
  _box.set_margin_bottom(8);
  _box.set_margin_start(12);
  _box.set_margin_end(12);
  _box.pack_start(_icon, Gtk::PACK_SHRINK);
  _box.pack_start(_texts, Gtk::PACK_EXPAND_WIDGET);
  add(_box);
  show_all();
}

void StreamRow::setTrailing(Gtk::Widget& widget) {
  _box.pack_end(widget, Gtk::PACK_SHRINK);
  widget.show();
}

}  // namespace korvel
