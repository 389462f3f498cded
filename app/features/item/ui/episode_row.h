#pragma once
// One episode: a thumbnail with a play icon and its watch progress, the numbered title, the
// release date and two lines of overview.
#include <gtkmm.h>

#include "app/features/connection/types/video.h"
#include "app/features/item/ui/network_picture.h"
#include "platform/widgets/progress_ring.h"

namespace korvel {

class EpisodeRow : public Gtk::Button {
 public:
  EpisodeRow(size_t position, const Video& video);

  const Video& video() const { return _video; }
  void setProgress(double value) { _ring.setValue(value); }
  ProgressRing& ring() { return _ring; }

 private:
  Video _video;
  Gtk::Box _box{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Overlay _thumbOverlay;
  NetworkPicture _thumbnail;
  Gtk::Overlay _ringOverlay;
  Gtk::Image _play;
  ProgressRing _ring{40, 3};
  Gtk::Box _texts{Gtk::ORIENTATION_VERTICAL, 4};
  Gtk::Label _title;
  Gtk::Label _date;
  Gtk::Label _overview;
};

}  // namespace korvel
