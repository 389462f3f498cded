/*
 * Builds the centred message with its two buttons and wires them to the caller's callbacks. The
 * sentence comes from the same table as the engine's errors.
 */
#include "app/features/doc_viewer/torrent/ui/no_peers_message.h"

#include "app/features/doc_viewer/torrent/torrent_engine_error.h"

namespace korvel {

NoPeersMessage::NoPeersMessage(std::function<void()> retry, std::function<void()> close)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16) {
  set_name("NoPeersMessage");
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  set_vexpand(true);
  _text.set_text(torrentEngineErrorText("metadata_timeout"));
  _text.set_name("NoPeersText");
  _text.set_line_wrap(true);
  _text.set_justify(Gtk::JUSTIFY_CENTER);
  _text.get_style_context()->add_class("korvel-viewer-message");
  _retry.set_name("Retry");
  _close.set_name("Close");
  // The callbacks are kept by the buttons' signals, so whatever they capture must live as long as
  // this widget can be clicked.
  _retry.signal_clicked().connect(std::move(retry));
  _close.signal_clicked().connect(std::move(close));
  _buttons.set_halign(Gtk::ALIGN_CENTER);
  _buttons.pack_start(_retry, Gtk::PACK_SHRINK);
  _buttons.pack_start(_close, Gtk::PACK_SHRINK);
  pack_start(_text, Gtk::PACK_SHRINK);
  pack_start(_buttons, Gtk::PACK_SHRINK);
  show_all();
}

}  // namespace korvel
