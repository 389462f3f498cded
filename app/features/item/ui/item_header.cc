#include "app/features/item/ui/item_header.h"

#include "app/features/item/item_images.h"

namespace korvel {

ItemHeader::ItemHeader()
    : _backdrop(1, 1, ""), _poster(150, 225, "image-x-generic-symbolic", NetworkPicture::Fit::Cover, 12) {
  set_name("item-header");
  _backdrop.set_name("backdrop");
  _backdrop.set_hexpand(true);
  _gradient.get_style_context()->add_class("korvel-fade");
  _poster.set_name("poster");
  _poster.get_style_context()->add_class("korvel-poster");
  _poster.set_valign(Gtk::ALIGN_END);
  _poster.set_hexpand(false);
  _year.set_name("year");
  _year.get_style_context()->add_class("korvel-chip-year");
  _year.set_halign(Gtk::ALIGN_START);
  _star.set_from_icon_name("starred-symbolic", Gtk::ICON_SIZE_BUTTON);
  _rating.set_name("rating");
  _rating.get_style_context()->add_class("korvel-rating");
  _ratingBox.pack_start(_star, Gtk::PACK_SHRINK);
  _ratingBox.pack_start(_rating, Gtk::PACK_SHRINK);
  _facts.set_valign(Gtk::ALIGN_END);
  _facts.pack_start(_year, Gtk::PACK_SHRINK);
  _facts.pack_start(_ratingBox, Gtk::PACK_SHRINK);
  _row.pack_start(_poster, Gtk::PACK_SHRINK);
  _row.pack_start(_facts, Gtk::PACK_SHRINK);
  _row.set_valign(Gtk::ALIGN_END);
  _row.set_halign(Gtk::ALIGN_START);
  _row.set_margin_bottom(86);
  // The backdrop is an overlay too, not the main child: a picture draws in a window of its own, and
  // as the main child's that window would stack above the poster row.
  _base.set_hexpand(true);
  add(_base);
  add_overlay(_backdrop);
  add_overlay(_gradient);
  add_overlay(_row);
  set_overlay_pass_through(_backdrop, true);
  set_overlay_pass_through(_gradient, true);
  // Pictures draw in windows of their own, made when they are realized; keep the row's above them.
  _row.signal_map().connect([this] { Glib::signal_idle().connect_once(sigc::mem_fun(*this, &ItemHeader::raiseRow)); });
  show_all();
  // A backdrop that cannot be shown gives way to the poster.
  _backdrop.signalFailed().connect([this] {
    if (_posterUrl && _backdrop.url() != _posterUrl) _backdrop.setUrl(_posterUrl);
  });
}

void ItemHeader::show(const Meta& item, const std::string& heroTag) {
  _posterUrl = item_images::itemImage(item.poster);
  auto background = item_images::itemImage(item.background);
  _backdrop.setUrl(background);
  _poster.setUrl(_posterUrl);
  // The poster is the target of the card's transition.
  _poster.set_tooltip_text(item.name.value_or(""));
  _poster.describe(item.name.value_or(""));
  _hero = heroTag;
  _poster.set_data("korvel-hero", const_cast<char*>(_hero.c_str()));
  std::string year = textFormOf(item.year);
  _year.set_text(year);
  _year.set_visible(!item.year.is_null() && !year.empty());
  _rating.set_text(item.imdbRating());
}

void ItemHeader::raiseRow() {
  if (auto window = _row.get_parent_window()) window->raise();
}

void ItemHeader::setLayout(int height, int inset) {
  set_size_request(-1, height);
  _row.set_margin_start(inset);
  _row.set_margin_end(inset);
}

}  // namespace korvel
