#pragma once
// A circular progress ring: a faint full circle with an arc over it for the value (0..1, clamped).
#include <gtkmm.h>

namespace korvel {

class ProgressRing : public Gtk::DrawingArea {
 public:
  explicit ProgressRing(int diameter = 24, double strokeWidth = 2);
  ~ProgressRing() override { _tick.disconnect(); }

  void setValue(double value);
  double value() const { return _value; }
  // Spinning without a value, for work of unknown length.
  void setIndeterminate(bool on);
  bool indeterminate() const { return _indeterminate; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  double _value = 0;
  double _stroke;
  bool _indeterminate = false;
  double _phase = 0;
  sigc::connection _tick;
};

}  // namespace korvel
