#include "app/features/library_list/widgets/resume_bar.h"

#include <algorithm>

namespace korvel {

namespace {
constexpr int kHeight = 4;
}

ResumeBar::ResumeBar() {
  set_size_request(-1, kHeight);
  set_hexpand(true);
}

void ResumeBar::set_fraction(double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  if (fraction == _fraction) return;
  _fraction = fraction;
  queue_draw();
}

void ResumeBar::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = 0;
  natural = 0;
}

bool ResumeBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  double w = get_allocated_width(), h = get_allocated_height();
  cr->set_source_rgb(0x5a / 255.0, 0x5a / 255.0, 0x5e / 255.0);
  cr->rectangle(0, 0, w, h);
  cr->fill();
  cr->set_source_rgb(0x90 / 255.0, 0xca / 255.0, 0xf9 / 255.0);
  cr->rectangle(0, 0, w * _fraction, h);
  cr->fill();
  return true;
}

}  // namespace korvel
