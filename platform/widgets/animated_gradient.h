#pragma once
// A diagonal two-colour gradient (top-left to bottom-right) whose colours move from one pair to
// another and back, without end. It is decoration only: it takes no input and no focus.
#include <gtkmm.h>

namespace korvel {

struct GradientColor {
  double r, g, b;  // 0..1
};

struct GradientPair {
  GradientColor start;  // the top-left corner
  GradientColor end;    // the bottom-right corner
};

class AnimatedGradient : public Gtk::DrawingArea {
 public:
  AnimatedGradient(GradientPair from, GradientPair to, unsigned periodMs = 10000);
  ~AnimatedGradient() override;

  // Where the colours are between `from` (0) and `to` (1) after `elapsedMs`: there in one
  // period, back in the next.
  static double phaseAt(gint64 elapsedMs, unsigned periodMs);
  GradientPair colorsAt(double phase) const;
  double phase() const { return _phase; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);

  GradientPair _from, _to;
  unsigned _periodMs;
  gint64 _startUs = -1;
  double _phase = 0;
  double _drawnPhase = 0;
  guint _tick = 0;
};

}  // namespace korvel
