#pragma once
// The pages of a wizard: the user cannot swipe between them; only the wizard's own controls turn
// them, with a 500 ms slide.
#include <gtkmm.h>

namespace korvel {

class StepPager : public Gtk::Stack {
 public:
  explicit StepPager(unsigned slideMs = 500);

  // Appends a step (not owned); the first one added shows first.
  void addStep(Gtk::Widget& step);
  void goTo(int index);
  int current() const { return _current; }
  int count() const { return _count; }

  sigc::signal<void(int)>& signalChanged() { return _changed; }

 private:
  int _current = 0;
  int _count = 0;
  sigc::signal<void(int)> _changed;
};

}  // namespace korvel
