/*
 * Builds one clickable episode row, with the thumbnail on the left and the texts on the right.
 * Everything is laid out once in the constructor from the given video; later only the ring's
 * progress value is meant to change. The row keeps its own copy of the video, so its owner can
 * look up progress by id without holding the source list.
 */
#include "app/features/item/ui/episode_row.h"

#include "app/features/item/episode_date.h"
#include "app/features/item/season_map.h"

namespace korvel {

EpisodeRow::EpisodeRow(size_t position, const Video& video)
    : _video(video), _thumbnail(140, 90, "video-x-generic-symbolic", NetworkPicture::Fit::Cover, 8) {
  set_name("episode");
  set_relief(Gtk::RELIEF_NONE);
  get_style_context()->add_class("korvel-card-row");
  if (video.thumbnail && !video.thumbnail->empty()) _thumbnail.setUrl(*video.thumbnail);
  _play.set_from_icon_name("media-playback-start-symbolic", Gtk::ICON_SIZE_BUTTON);
  _ring.set_name("episode-progress");
  // The ring is the overlay's main child and sets its size; the play icon is drawn over its
  // centre. The whole then sits centred over the thumbnail in the same way.
  _ringOverlay.add(_ring);
  _ringOverlay.add_overlay(_play);
  _ringOverlay.set_halign(Gtk::ALIGN_CENTER);
  _ringOverlay.set_valign(Gtk::ALIGN_CENTER);
  _thumbOverlay.add(_thumbnail);
  _thumbOverlay.add_overlay(_ringOverlay);
  _thumbOverlay.set_valign(Gtk::ALIGN_START);

  _title.set_text(episodeTitle(position, video));
  _title.set_name("episode-title");
  _title.set_xalign(0);
  _title.set_line_wrap(true);
  _title.get_style_context()->add_class("korvel-episode-title");
  _texts.pack_start(_title, Gtk::PACK_SHRINK);
  // Date and overview are packed only when present, so a missing one leaves no empty line or
  // spacing in the column.
  if (video.released) {
    _date.set_text(formatEpisodeDate(*video.released));
    _date.set_name("episode-date");
    _date.set_xalign(0);
    _date.get_style_context()->add_class("korvel-small");
    _date.get_style_context()->add_class("korvel-dim");
    _texts.pack_start(_date, Gtk::PACK_SHRINK);
  }
  if (video.overview) {
    _overview.set_text(*video.overview);
    _overview.set_name("episode-overview");
    _overview.set_xalign(0);
    _overview.set_line_wrap(true);
    // GTK honours the line limit only on a label that both wraps and ellipsizes, so the three
    // settings belong together.
    _overview.set_lines(2);
    _overview.set_ellipsize(Pango::ELLIPSIZE_END);
    _overview.get_style_context()->add_class("korvel-dim");
    _texts.pack_start(_overview, Gtk::PACK_SHRINK);
  }
  _texts.set_valign(Gtk::ALIGN_START);
  _box.pack_start(_thumbOverlay, Gtk::PACK_SHRINK);
  _box.pack_start(_texts, Gtk::PACK_EXPAND_WIDGET);
  add(_box);
  show_all();
}

}  // namespace korvel
