#include "app/features/settings/widgets/max_width_column.h"

#include <algorithm>

namespace korvel {

MaxWidthColumn::MaxWidthColumn(int maxWidth, int spacing)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, spacing), _maxWidth(maxWidth) {
  set_halign(Gtk::ALIGN_CENTER);
  set_hexpand(true);
}

void MaxWidthColumn::get_preferred_width_vfunc(int& minimum, int& natural) const {
  Gtk::Box::get_preferred_width_vfunc(minimum, natural);
  // Centred with this natural width, the column fills narrow windows and stops at the maximum.
  natural = std::max(minimum, _maxWidth);
}

}  // namespace korvel
