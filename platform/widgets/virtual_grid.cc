/*
 * Turns column count, spacing and aspect into the cell geometry that VirtualCells lays out, and
 * arrow keys into index steps. The setters store their values and call relayout, which does
 * nothing until the viewport has a size.
 */
#include "platform/widgets/virtual_grid.h"

#include <algorithm>
#include <cmath>

namespace korvel {

VirtualGrid::VirtualGrid(Factory factory, Binder binder)
    : VirtualCells(Gtk::ORIENTATION_VERTICAL, std::move(factory), std::move(binder)) {
  set_name("virtual-grid");
}

void VirtualGrid::setLayout(int columns, int spacing, double heightPerWidth) {
  if (columns == _columns && spacing == _spacing && heightPerWidth == _aspect) return;
  _columns = std::max(1, columns);
  _spacing = std::max(0, spacing);
  _aspect = heightPerWidth;
  relayout();
}

void VirtualGrid::setPadding(int top, int bottom, int sides) {
  _top = top;
  _bottom = bottom;
  _sides = sides;
  relayout();
}

VirtualCells::Geometry VirtualGrid::geometryFor(int viewportWidth, int) const {
  Geometry g;
  g.perLine = _columns;
  // Width left after side padding and gaps, rounded down so the columns fit: 400 wide, sides 10,
  // three columns and spacing 8 leave 364, so cells are 121 wide and, at 1.5, 182 high.
  double width = double(viewportWidth - 2 * _sides - (_columns - 1) * _spacing) / _columns;
  g.cellWidth = std::max(1, int(std::floor(width)));
  g.cellHeight = std::max(1, int(std::lround(g.cellWidth * _aspect)));
  g.gapMain = _spacing;
  g.gapCross = _spacing;
  g.padStart = _top;
  g.padEnd = _bottom;
  g.padCross = _sides;
  return g;
}

std::optional<long> VirtualGrid::stepFor(guint keyval, const Geometry& g) const {
  switch (keyval) {
    case GDK_KEY_Left: return -1;
    case GDK_KEY_Right: return 1;
    case GDK_KEY_Up: return -long(g.perLine);
    case GDK_KEY_Down: return long(g.perLine);
    default: return std::nullopt;
  }
}

}  // namespace korvel
