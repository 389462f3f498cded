/*
 * Draws a faint full circle with a bright arc over it, in the style's text colour. The arc's
 * length follows the value, or, in indeterminate mode, stays a quarter turn whose start a timer
 * moves on.
 */
#include "platform/widgets/progress_ring.h"

#include <algorithm>
#include <cmath>

namespace korvel {

ProgressRing::ProgressRing(int diameter, double strokeWidth) : _stroke(strokeWidth) {
  set_size_request(diameter, diameter);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  get_style_context()->add_class("korvel-progress-ring");
}

void ProgressRing::setValue(double value) {
  // NaN and both infinities become 0; clamping would let NaN through, and it never equals the
  // stored value.
  double v = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
  if (v == _value) return;
  _value = v;
  queue_draw();
}

void ProgressRing::setIndeterminate(bool on) {
  if (on == _indeterminate) return;
  _indeterminate = on;
  if (on) {
    _tick = Glib::signal_timeout().connect(
        [this] {
          // 0.08 radians every 33 ms makes one turn in about 2.6 seconds.
          _phase = std::fmod(_phase + 0.08, 2 * M_PI);
          queue_draw();
          return true;
        },
        33);
  } else {
    _tick.disconnect();
  }
  queue_draw();
}

bool ProgressRing::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  double w = get_allocated_width(), h = get_allocated_height();
  // Taking off a whole stroke leaves half of one as margin: 48 across with stroke 4 gives radius
  // 20 and an outer edge at 22.
  double r = std::min(w, h) / 2 - _stroke;
  if (r <= 0) return true;
  Gdk::RGBA colour = get_style_context()->get_color(get_state_flags());
  cr->set_line_width(_stroke);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  cr->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), 0.3);
  cr->arc(w / 2, h / 2, r, 0, 2 * M_PI);
  cr->stroke();
  // Cairo's zero angle points right, so a quarter turn back starts at the top; value 0.25 ends at
  // the right.
  double start = -M_PI / 2, sweep = _value * 2 * M_PI;
  if (_indeterminate) start = _phase - M_PI / 2, sweep = M_PI / 2;
  // Round caps would otherwise leave a dot at value 0.
  if (sweep <= 0) return true;
  cr->set_source_rgba(colour.get_red(), colour.get_green(), colour.get_blue(), 1.0);
  cr->arc(w / 2, h / 2, r, start, start + sweep);
  cr->stroke();
  return true;
}

}  // namespace korvel
