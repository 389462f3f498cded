/*
 * Paints a diagonal two-colour gradient behind its child and blends it towards new colours frame
 * by frame. fadeTo sets both ends of the blend, onTick advances the factor `_t` from the frame
 * clock, and on_draw paints what shown() mixes from them.
 */
#include "app/features/getting_started/widgets/step_background.h"

namespace korvel {

StepBackground::StepBackground(Colors initial, unsigned fadeMs) : _from(initial), _to(initial), _fadeMs(fadeMs) {
  set_name("wizard-background");
  set_app_paintable(true);
}

StepBackground::~StepBackground() {
  if (_tick) remove_tick_callback(_tick);
}

StepBackground::Colors StepBackground::shown() const {
  auto mix = [this](const Rgb& a, const Rgb& b) {
    return Rgb{a[0] + (b[0] - a[0]) * _t, a[1] + (b[1] - a[1]) * _t, a[2] + (b[2] - a[2]) * _t};
  };
  return Colors{mix(_from.start, _to.start), mix(_from.end, _to.end)};
}

void StepBackground::fadeTo(Colors next) {
  // Must come before `_to` and `_t` change, since shown() reads both; a call in mid-fade then
  // continues from the colours on screen.
  _from = shown();
  _to = next;
  _t = 0;
  // -1 makes the next tick take its own frame time as the start.
  _startUs = -1;
  if (_fadeMs == 0 || !get_settings()->property_gtk_enable_animations().get_value()) {
    _t = 1;
    queue_draw();
    return;
  }
  if (!_tick) _tick = add_tick_callback(sigc::mem_fun(*this, &StepBackground::onTick));
}

bool StepBackground::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
  gint64 now = clock->get_frame_time();
  if (_startUs < 0) _startUs = now;
  // Frame time is in microseconds: 250000 into a 500 ms fade gives 250000 / 500000 = 0.5.
  _t = std::min(1.0, double(now - _startUs) / (1000.0 * _fadeMs));
  queue_draw();
  if (_t >= 1) {
    // Returning false removes the callback, so the id is cleared to keep the destructor from
    // removing it again and to let fadeTo add a new one.
    _tick = 0;
    return false;
  }
  return true;
}

bool StepBackground::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  Colors c = shown();
  double w = get_allocated_width(), h = get_allocated_height();
  auto g = Cairo::LinearGradient::create(0, 0, w, h);
  g->add_color_stop_rgb(0, c.start[0], c.start[1], c.start[2]);
  g->add_color_stop_rgb(1, c.end[0], c.end[1], c.end[2]);
  cr->set_source(g);
  // A window-less widget's context is not clipped to it.
  cr->rectangle(0, 0, w, h);
  cr->fill();
  return Gtk::Box::on_draw(cr);
}

}  // namespace korvel
