/*
 * Supplies one full-width cell per line with no gaps or padding, so row 5 at height 40 starts at
 * 200.
 */
#include "platform/widgets/virtual_list.h"

#include <algorithm>

namespace korvel {

VirtualList::VirtualList(int rowHeight, Factory factory, Binder binder)
    : VirtualCells(Gtk::ORIENTATION_VERTICAL, std::move(factory), std::move(binder)), _rowHeight(rowHeight) {
  set_name("virtual-list");
  // Runs after the base constructor and replaces the horizontal policy set there.
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
}

VirtualCells::Geometry VirtualList::geometryFor(int viewportWidth, int) const {
  Geometry g;
  g.perLine = 1;
  g.cellWidth = std::max(1, viewportWidth);
  g.cellHeight = _rowHeight;
  return g;
}

std::optional<long> VirtualList::stepFor(guint keyval, const Geometry&) const {
  if (keyval == GDK_KEY_Up) return -1;
  if (keyval == GDK_KEY_Down) return 1;
  return std::nullopt;
}

}  // namespace korvel
