#include "app/features/doc_viewer/video/widgets/seek_bar.h"

#include <algorithm>
#include <cmath>

namespace korvel {

SeekBar::SeekBar() : Gtk::Scale(Gtk::ORIENTATION_HORIZONTAL) {
  set_name("Seek bar");
  set_draw_value(false);
  set_range(0, 1);
  set_show_fill_level(true);
  set_restrict_to_fill_level(false);
  set_hexpand(true);
  get_accessible()->set_name("Position");
  signal_button_press_event().connect(
      [this](GdkEventButton*) {
        _dragging = true;
        return false;
      },
      false);
  signal_button_release_event().connect(
      [this](GdkEventButton*) {
        _dragging = false;
        if (onSeek) onSeek(get_value());
        return false;
      },
      false);
  // Keyboard steps on the focused bar seek at once.
  signal_value_changed().connect([this] {
    if (!_updating && !_dragging && onSeek) onSeek(get_value());
  });
}

void SeekBar::update(double position, double duration, double bufferedUntil) {
  if (_dragging) return;
  _updating = true;
  double end = std::max(duration, 1.0);
  // Each change redraws the bar: a tenth of a second is finer than a pixel of most bars.
  if (end != get_adjustment()->get_upper()) {
    set_range(0, end);
    set_increments(5, 30);
  }
  double value = std::clamp(position, 0.0, end), fill = std::clamp(bufferedUntil, 0.0, end);
  if (std::abs(value - get_value()) >= 0.1) set_value(value);
  if (std::abs(fill - get_fill_level()) >= 0.1) set_fill_level(fill);
  _updating = false;
}

}  // namespace korvel
