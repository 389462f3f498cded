/*
 * Builds the card for one add-on in its constructor: logo, text column and remove button. The
 * entry's text is set once and not followed afterwards, so a changed entry needs a new card. The
 * button has no handler here; the owner connects one through removeButton().
 */
#include "app/features/getting_started/ui/addon_card.h"

#include "app/features/library/capitalize.h"

namespace korvel {

AddonCard::AddonCard(const AddonEntry& entry) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12), _logo(entry.icon) {
  set_name("addon-card");
  get_style_context()->add_class("korvel-addon-card");
  if (entry.failed()) get_style_context()->add_class("failed");
  _name.set_text(entry.name);
  _name.set_name("addon-name");
  _name.set_xalign(0);
  _name.set_ellipsize(Pango::ELLIPSIZE_END);
  _name.set_lines(1);
  _name.get_style_context()->add_class("korvel-connection-title");
  _url.set_text(entry.url);
  _url.set_name("addon-url");
  _url.set_xalign(0);
  _url.set_ellipsize(Pango::ELLIPSIZE_END);
  _url.get_style_context()->add_class("korvel-addon-url");
  _text.pack_start(_name, false, false);
  _text.pack_start(_url, false, false);
  // The failure label is packed for failed entries alone; otherwise it has no parent, and
  // show_all() below does not bring it up.
  if (entry.failed()) {
    _failure.set_text("Not reachable: " + *entry.failure);
    _failure.set_name("addon-failure");
    _failure.set_xalign(0);
    _failure.set_line_wrap(true);
    _failure.get_style_context()->add_class("korvel-error-text");
    _text.pack_start(_failure, false, false);
  }
  for (const auto& t : entry.types) {
    // Managed labels belong to _types and are destroyed with it.
    auto* tag = Gtk::manage(new Gtk::Label(capitalize(t)));
    tag->get_style_context()->add_class("korvel-tag");
    tag->set_name("addon-type");
    _types.pack_start(*tag, false, false);
  }
  _text.pack_start(_types, false, false);
  _remove.set_image_from_icon_name("user-trash-symbolic");
  _remove.set_name("Remove addon");
  // The button shows just an icon, so the tooltip and accessible name say which add-on it removes.
  _remove.set_tooltip_text("Remove " + entry.name);
  _remove.get_accessible()->set_name("Remove " + entry.name);
  _remove.set_valign(Gtk::ALIGN_CENTER);
  _remove.set_relief(Gtk::RELIEF_NONE);
  _remove.get_style_context()->add_class("korvel-remove-button");
  pack_start(_logo, false, false);
  pack_start(_text, true, true);
  pack_end(_remove, false, false);
  show_all();
}

}  // namespace korvel
