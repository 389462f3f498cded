/*
 * Names the pages step-0, step-1 and so on in order of adding; goTo rebuilds that name from the
 * index.
 */
#include "platform/widgets/step_pager.h"

#include <string>

namespace korvel {

StepPager::StepPager(unsigned slideMs) {
  set_transition_type(Gtk::STACK_TRANSITION_TYPE_SLIDE_LEFT_RIGHT);
  set_transition_duration(slideMs);
  set_hhomogeneous(true);
  set_vhomogeneous(false);
  set_interpolate_size(true);
}

void StepPager::addStep(Gtk::Widget& step) {
  add(step, "step-" + std::to_string(_count));
  ++_count;
}

void StepPager::goTo(int index) {
  if (index < 0 || index >= _count || index == _current) return;
  // Set before the signal, so handlers that read current() get the new page.
  _current = index;
  set_visible_child("step-" + std::to_string(index));
  _changed.emit(index);
}

}  // namespace korvel
