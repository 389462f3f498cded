#pragma once
// The wizard's backdrop: a diagonal gradient of the current step's two colours that moves to the
// next step's colours over 500 ms, painted behind the one child it holds.
#include <gtkmm.h>

#include <array>

namespace korvel {

class StepBackground : public Gtk::Box {
 public:
  using Rgb = std::array<double, 3>;
  struct Colors {
    Rgb start, end;
  };
  explicit StepBackground(Colors initial, unsigned fadeMs = 500);
  ~StepBackground() override;

  void fadeTo(Colors next);
  Colors shown() const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);
  Colors _from, _to;
  double _t = 1;
  gint64 _startUs = -1;
  unsigned _fadeMs;
  guint _tick = 0;
};

}  // namespace korvel
