/*
 * Lays out one row: a flat button holding the title takes the free width and "Disconnect" sits at
 * the end. No click handlers are connected here.
 */
#include "app/features/connections/ui/connection_card.h"

namespace korvel {

ConnectionCard::ConnectionCard(const Connection& connection) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8) {
  set_name("ConnectionCard");
  get_style_context()->add_class("korvel-connection-card");
  _title.set_text(connection.title);
  _title.set_xalign(0);
  _title.set_ellipsize(Pango::ELLIPSIZE_END);
  _title.get_style_context()->add_class("korvel-connection-title");
  _open.add(_title);
  _open.set_name("open-connection");
  _open.set_relief(Gtk::RELIEF_NONE);
  // The button's content is a label widget, so its accessible name is set by hand.
  _open.get_accessible()->set_name("Open " + connection.title);
  _disconnect.set_label("Disconnect");
  _disconnect.set_name("Disconnect");
  _disconnect.set_relief(Gtk::RELIEF_NONE);
  pack_start(_open, true, true);
  pack_end(_disconnect, false, false);
  show_all();
}

}  // namespace korvel
