/*
 * Builds a poster card once and refills it through bind(), so a recycled cell changes its item
 * without new widgets. An overlay inside a 2 : 3 frame stacks the poster, a placeholder with the
 * name, and the rating badge. bind() stores the item with the ids that location() and heroTag()
 * use, sets the poster's URL and picks what is visible; the poster's settled signal then corrects
 * the placeholder. Until bind() has run, a press does nothing and both strings are empty.
 */
#include "app/features/library_list/ui/stremio_card.h"

#include "app/features/library_list/browse_keys.h"
#include "app/features/library_list/ui/browse_style.h"
#include "app/routes.h"
#include "platform/widgets/rounded_rect.h"

#include <cmath>

namespace korvel {

StremioCard::StremioCard(ImageLoader& loader) : _loader(loader), _poster(loader) {
  ensureBrowseStyle();
  set_name("StremioCard");
  get_style_context()->add_class("korvel-card");
  set_relief(Gtk::RELIEF_NONE);
  set_margin_end(8);
  set_can_focus(true);
  _area.set_shadow_type(Gtk::SHADOW_NONE);
  _area.unset_label();  // an empty label still takes a line above the poster
  _overlay.get_style_context()->add_class("korvel-poster-area");
  _poster.set_name("poster");
  _poster.setCornerRadius(12);
  _overlay.add(_poster);
  _placeholder.set_name("poster-placeholder");
  _placeholder.get_style_context()->add_class("korvel-poster-placeholder");
  // The whole poster area, so the card keeps its shape.
  _placeholder.set_valign(Gtk::ALIGN_FILL);
  _placeholder.set_halign(Gtk::ALIGN_FILL);
  _placeholder.set_homogeneous(false);
  _placeholderIcon.set_margin_top(24);
  _placeholderIcon.set_from_icon_name("video-x-generic-symbolic", Gtk::ICON_SIZE_DIALOG);
  _placeholderIcon.set_pixel_size(40);
  _placeholderName.set_name("placeholder-name");
  _placeholderName.set_line_wrap(true);
  _placeholderName.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  // The limit of four lines takes effect because wrapping and ellipsizing are both on; a longer
  // name ends in an ellipsis.
  _placeholderName.set_lines(4);
  _placeholderName.set_ellipsize(Pango::ELLIPSIZE_END);
  _placeholderName.set_justify(Gtk::JUSTIFY_CENTER);
  _placeholderName.set_max_width_chars(1);  // wraps to the card's width instead of widening it
  // Icon and name together, a little above the middle.
  _placeholder.set_center_widget(_placeholderName);
  _placeholder.pack_start(_placeholderIcon, true, true);
  _placeholder.show_all();
  // From here show_all() on a parent skips the placeholder, leaving its visibility to
  // set_visible(). Its children had to be shown first, as such a call no longer reaches them.
  _placeholder.set_no_show_all(true);
  _overlay.add_overlay(_placeholder);
  // Lets a press over the placeholder through to what lies beneath it, so it still counts as a
  // press on the card.
  _overlay.set_overlay_pass_through(_placeholder, true);
  // A poster that cannot be read leaves the name in its place.
  _poster.signalSettled().connect([this](bool picture) { _placeholder.set_visible(!picture); });
  _star.set_from_icon_name("starred-symbolic", Gtk::ICON_SIZE_BUTTON);
  _star.set_pixel_size(16);
  _rating.set_name("rating");
  _badge.set_name("rating-badge");
  _badge.get_style_context()->add_class("korvel-rating-badge");
  _badge.pack_start(_star, false, false);
  _badge.pack_start(_rating, false, false);
  _badge.set_halign(Gtk::ALIGN_END);
  _badge.set_valign(Gtk::ALIGN_START);
  _badge.set_margin_top(8);
  _badge.set_margin_end(8);
  _badge.show_all();
  _badge.set_no_show_all(true);
  _overlay.add_overlay(_badge);
  _area.add(_overlay);
  add(_area);
  _area.show_all();
  // The badge's own show_all() made it visible as well; it stays hidden until bind() finds both a
  // poster and a rating.
  _badge.hide();
}

StremioCard::StremioCard(const Meta& item, std::string heroPrefix, std::string connectionId, std::string libraryId,
                         ImageLoader& loader)
    : StremioCard(loader) {
  bind(item, std::move(heroPrefix), std::move(connectionId), std::move(libraryId));
}

void StremioCard::bind(const Meta& item, std::string heroPrefix, std::string connectionId, std::string libraryId) {
  _item = item;
  _heroPrefix = std::move(heroPrefix);
  _connectionId = std::move(connectionId);
  _libraryId = std::move(libraryId);
  bool hasPoster = item.poster && !item.poster->empty();
  // Set even when empty, since a reused card may still hold the previous item's poster. It also
  // has to precede the placeholder test below, which asks the poster about its new state.
  _poster.setUrl(hasPoster ? _loader.proxied(*item.poster) : std::string());
  _placeholderName.set_text(item.name.value_or(item.id));
  // With a poster, the name stays hidden during loading and once there is a picture; it shows at
  // once if loading is already over without one.
  _placeholder.set_visible(!hasPoster || (!_poster.loading() && !_poster.hasPicture()));
  std::string rating = item.imdbRating();
  _rating.set_text(rating);
  _badge.set_visible(hasPoster && !rating.empty());
  std::string name = item.name.value_or(item.id);
  set_tooltip_text(name);
  if (auto acc = get_accessible()) acc->set_name(name);
}

std::string StremioCard::heroTag() const { return _item ? korvel::heroTag(*_item, _heroPrefix) : std::string(); }

std::string StremioCard::location() const {
  return _item ? itemLocation(_connectionId, _libraryId, *_item, _heroPrefix) : std::string();
}

bool StremioCard::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  Gtk::Button::on_draw(cr);
  if (!has_focus()) return false;
  Gtk::Allocation a = _area.get_allocation(), me = get_allocation();
  // Both allocations are in the same window's coordinates, so their difference is the frame's
  // place inside the card. The inset of 1.5 is half the 3 px line, which keeps the stroke within
  // the poster area: for 120 x 180 the path is 117 x 177 and the line covers the outermost 3 px.
  double x = a.get_x() - me.get_x() + 1.5, y = a.get_y() - me.get_y() + 1.5;
  double w = a.get_width() - 3, h = a.get_height() - 3, r = 12;
  roundedRectPath(cr, x, y, w, h, r);
  cr->set_line_width(3);
  cr->set_source_rgb(0x90 / 255.0, 0xca / 255.0, 0xf9 / 255.0);
  cr->stroke();
  return false;
}

void StremioCard::on_clicked() {
  if (!_item) return;
  // The router is looked up at each press; without one the press has no effect.
  if (Router* router = routerOf(*this)) router->push(location(), *_item);
}

}  // namespace korvel
