#pragma once
// How far an item was watched: a thin bar exactly as wide as what it is laid under. The toolkit's
// progress bar insists on 150 px at least, which widened a narrow card past its poster.
#include <gtkmm/drawingarea.h>

namespace korvel {

class ResumeBar : public Gtk::DrawingArea {
 public:
  ResumeBar();
  void set_fraction(double fraction);
  double get_fraction() const { return _fraction; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;

 private:
  double _fraction = 0;
};

}  // namespace korvel
