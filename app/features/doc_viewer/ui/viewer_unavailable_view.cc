/*
 * Builds a notice in place of a viewer: the title bar, then a centred icon, message and target
 * text. `name` becomes the widget's name, while `title` is what the bar shows.
 */
#include "app/features/doc_viewer/ui/viewer_unavailable_view.h"

namespace korvel {

ViewerUnavailableView::ViewerUnavailableView(const std::string& name, const std::string& title,
                                             const std::string& message, const std::string& target)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _bar(title) {
  set_name(name);
  _icon.set_from_icon_name("dialog-information-symbolic", Gtk::ICON_SIZE_DIALOG);
  _icon.set_pixel_size(42);
  _message.set_text(message);
  _message.set_name("unavailable-message");
  _message.get_style_context()->add_class("korvel-viewer-message");
  _target.set_text(target);
  _target.set_name("unavailable-target");
  // Selectable, so the user can copy the target.
  _target.set_selectable(true);
  _target.set_line_wrap(true);
  // A path or URL may be one long run without spaces, which word wrapping could not break; the
  // limit of 80 characters below keeps it from widening the page.
  _target.set_line_wrap_mode(Pango::WRAP_CHAR);
  _target.set_max_width_chars(80);
  _target.set_justify(Gtk::JUSTIFY_CENTER);
  _target.get_style_context()->add_class("korvel-viewer-detail");
  _centre.set_valign(Gtk::ALIGN_CENTER);
  _centre.set_halign(Gtk::ALIGN_CENTER);
  _centre.set_vexpand(true);
  _centre.set_margin_start(24);
  _centre.set_margin_end(24);
  _centre.pack_start(_icon, Gtk::PACK_SHRINK);
  _centre.pack_start(_message, Gtk::PACK_SHRINK);
  _centre.pack_start(_target, Gtk::PACK_SHRINK);
  pack_start(_bar, Gtk::PACK_SHRINK);
  pack_start(_centre, Gtk::PACK_EXPAND_WIDGET);
  show_all();
}

}  // namespace korvel
