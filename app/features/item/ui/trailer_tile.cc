/*
 * Lays out a flat button with a 160 by 90 thumbnail above a centred title, and leaves the click to
 * be connected by its creator.
 */
#include "app/features/item/ui/trailer_tile.h"

namespace korvel {

TrailerTile::TrailerTile(const std::string& title, const std::optional<std::string>& thumbnailUrl)
    : _thumbnail(160, 90, "video-x-generic-symbolic", NetworkPicture::Fit::Contain, 12) {
  set_name("trailer");
  set_relief(Gtk::RELIEF_NONE);
  // An untitled trailer has an empty label, so the tooltip falls back to a general word.
  set_tooltip_text(title.empty() ? "Trailer" : title);
  get_style_context()->add_class("korvel-trailer");
  _thumbnail.setUrl(thumbnailUrl);
  _title.set_text(title);
  _title.set_name("trailer-title");
  _title.set_line_wrap(true);
  // The limit takes effect only with wrapping and ellipsizing both on; a title longer than two
  // lines ends in an ellipsis.
  _title.set_lines(2);
  _title.set_ellipsize(Pango::ELLIPSIZE_END);
  _title.set_justify(Gtk::JUSTIFY_CENTER);
  _title.set_max_width_chars(18);
  _title.set_size_request(160, -1);  // wraps under the thumbnail, never wider
  _title.set_halign(Gtk::ALIGN_CENTER);
  _title.set_valign(Gtk::ALIGN_START);
  _title.get_style_context()->add_class("korvel-trailer-title");
  _box.pack_start(_thumbnail, false, false);
  _box.pack_start(_title, false, false);
  add(_box);
  show_all();
}

}  // namespace korvel
