#pragma once
// An entry whose hint stays readable while it has the focus and is still empty. GTK 3 hides the
// placeholder of a focused entry, which leaves the user looking at a blank box right where the
// page put the cursor; this one keeps drawing the hint until the first character.
#include <gtkmm.h>

namespace korvel {

class HintEntry : public Gtk::Entry {
 public:
  HintEntry() = default;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
};

}  // namespace korvel
