/*
 * Builds a centred icon above a wrapped message naming the document, with an optional title bar
 * over them.
 */
#include "app/features/doc_viewer/ui/unsupported_file_view.h"

namespace korvel {

UnsupportedFileView::UnsupportedFileView(const std::string& title, bool withAppBar)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _bar(title) {
  set_name("UnsupportedFile");
  _icon.set_from_icon_name("image-missing", Gtk::ICON_SIZE_DIALOG);
  _icon.set_pixel_size(42);
  _message.set_text("Unsupported file " + title);
  _message.set_name("unsupported-message");
  _message.set_line_wrap(true);
  _message.set_justify(Gtk::JUSTIFY_CENTER);
  _message.get_style_context()->add_class("korvel-viewer-message");
  _centre.set_valign(Gtk::ALIGN_CENTER);
  _centre.set_halign(Gtk::ALIGN_CENTER);
  _centre.set_vexpand(true);
  _centre.pack_start(_icon, Gtk::PACK_SHRINK);
  _centre.pack_start(_message, Gtk::PACK_SHRINK);
  // _bar is constructed either way and merely left unpacked for a caller that has its own, as
  // PhotoViewer does.
  if (withAppBar) pack_start(_bar, Gtk::PACK_SHRINK);
  pack_start(_centre, Gtk::PACK_EXPAND_WIDGET);
  show_all();
}

}  // namespace korvel
