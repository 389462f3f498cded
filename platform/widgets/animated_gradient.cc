/*
 * Animates a gradient from the widget's frame clock. Each tick turns the time since the first tick
 * into a phase, and a redraw is queued only if the rounded colours differ from those of
 * `_drawnPhase`. Drawing then blends the two pairs at the current `_phase` and records it as
 * drawn.
 */
#include "platform/widgets/animated_gradient.h"

#include <array>

namespace korvel {

AnimatedGradient::AnimatedGradient(GradientPair from, GradientPair to, unsigned periodMs)
    : _from(from), _to(to), _periodMs(periodMs ? periodMs : 1) {
  set_name("animated-gradient");
  set_hexpand(true);
  set_vexpand(true);
  set_can_focus(false);
  _tick = add_tick_callback(sigc::mem_fun(*this, &AnimatedGradient::onTick));
}

AnimatedGradient::~AnimatedGradient() {
  // The callback is bound to this object, so it must not outlive it.
  if (_tick) remove_tick_callback(_tick);
}

double AnimatedGradient::phaseAt(gint64 elapsedMs, unsigned periodMs) {
  if (periodMs == 0 || elapsedMs <= 0) return 0;
  gint64 cycle = 2 * gint64(periodMs);
  gint64 at = elapsedMs % cycle;
  double t = double(at) / periodMs;
  // The second half of the cycle is mirrored: with a period of 10000, 5000 ms gives 0.5, 10000
  // gives 1, and 15000 gives 2 - 1.5 = 0.5.
  return t <= 1 ? t : 2 - t;
}

GradientPair AnimatedGradient::colorsAt(double t) const {
  auto mix = [t](const GradientColor& a, const GradientColor& b) {
    return GradientColor{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
  };
  return GradientPair{mix(_from.start, _to.start), mix(_from.end, _to.end)};
}

namespace {
// The colours as the screen shows them (8 bits a channel).
std::array<int, 6> shown(const GradientPair& p) {
  // Adding 0.5 rounds to the nearest step: 0.500 and 0.501 both become 128, so moving between them
  // needs no redraw.
  auto q = [](double v) { return int(v * 255 + 0.5); };
  return {q(p.start.r), q(p.start.g), q(p.start.b), q(p.end.r), q(p.end.g), q(p.end.b)};
}
}  // namespace

bool AnimatedGradient::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
  gint64 now = clock->get_frame_time();
  // The first tick sets the origin, so the animation starts at phase 0. Frame times are in
  // microseconds.
  if (_startUs < 0) _startUs = now;
  double phase = phaseAt((now - _startUs) / 1000, _periodMs);
  // The colours move slowly: redraw only when a change would show, not on every frame, so a
  // full-window gradient costs a few frames a second instead of sixty.
  _phase = phase;
  if (shown(colorsAt(phase)) != shown(colorsAt(_drawnPhase))) {
    _drawnPhase = phase;
    queue_draw();
  }
  // Returning false would end the tick callback.
  return true;
}

bool AnimatedGradient::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  int w = get_allocated_width(), h = get_allocated_height();
  _drawnPhase = _phase;
  GradientPair c = colorsAt(_phase);
  auto gradient = Cairo::LinearGradient::create(0, 0, w, h);
  gradient->add_color_stop_rgb(0, c.start.r, c.start.g, c.start.b);
  gradient->add_color_stop_rgb(1, c.end.r, c.end.g, c.end.b);
  cr->set_source(gradient);
  cr->paint();
  return true;
}

}  // namespace korvel
