#pragma once
// The placeholder row shown while items load: ten dark rounded cards the size of the row's cards,
// with a lighter band sweeping across them (still when animations are off). It does not scroll,
// and asks for no width of its own: what does not fit is cut off.
#include <gtkmm.h>

namespace korvel {

class SpinnerCards : public Gtk::DrawingArea {
 public:
  SpinnerCards();
  ~SpinnerCards() override;
  // Sizes by the window's width (card width and row height of the library rows).
  void setWindowWidth(int width);
  static constexpr int cardCount() { return 10; }
  int cardWidth() const { return _cardWidth; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  int _cardWidth = 120, _height = 180;
  guint _tick = 0;
  double _phase = 0;
};

}  // namespace korvel
