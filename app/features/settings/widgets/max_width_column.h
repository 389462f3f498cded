#pragma once
// A vertical column that takes at most a given width and sits centred in what it is given.
#include <gtkmm.h>

namespace korvel {

class MaxWidthColumn : public Gtk::Box {
 public:
  explicit MaxWidthColumn(int maxWidth = 600, int spacing = 0);

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;

 private:
  int _maxWidth;
};

}  // namespace korvel
