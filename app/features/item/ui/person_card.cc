/*
 * Lays out one person as a vertical card whose parts are filled once, in the constructor; the
 * picture falls back to the avatar icon when there is no usable address.
 */
#include "app/features/item/ui/person_card.h"

namespace korvel {

// A corner radius of 50 on a 100 by 100 picture is half its side, which makes it a circle.
PersonCard::PersonCard(const std::string& name, const std::string& role, const std::optional<std::string>& pictureUrl)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), _picture(100, 100, "avatar-default-symbolic", NetworkPicture::Fit::Cover, 50) {
  set_name("person");
  set_size_request(110, 150);
  _picture.set_halign(Gtk::ALIGN_CENTER);
  _picture.get_style_context()->add_class("korvel-avatar");
  _picture.setUrl(pictureUrl);
  _picture.describe(name);
  _name.set_text(name);
  _name.set_name("person-name");
  _name.set_ellipsize(Pango::ELLIPSIZE_END);
  _name.set_max_width_chars(14);
  _role.set_text(role);
  _role.set_name("person-role");
  _role.set_ellipsize(Pango::ELLIPSIZE_END);
  _role.set_max_width_chars(16);
  _role.get_style_context()->add_class("korvel-small");
  _role.get_style_context()->add_class("korvel-dim");
  pack_start(_picture, Gtk::PACK_SHRINK);
  pack_start(_name, Gtk::PACK_SHRINK);
  pack_start(_role, Gtk::PACK_SHRINK);
  show_all();
}

}  // namespace korvel
