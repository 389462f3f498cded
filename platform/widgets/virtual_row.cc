/*
 * Lays cells of a fixed size in one horizontal line, whatever the viewport: at width 150 and
 * spacing 10, cell 3 starts at 480.
 */
#include "platform/widgets/virtual_row.h"

namespace korvel {

VirtualRow::VirtualRow(Factory factory, Binder binder)
    : VirtualCells(Gtk::ORIENTATION_HORIZONTAL, std::move(factory), std::move(binder)) {
  set_name("virtual-row");
  // Overlay scrollbars would cover the cards' lower edge; the row scrolls by wheel, drag and keys.
  set_overlay_scrolling(true);
}

void VirtualRow::setItemSize(int width, int height, int spacing) {
  if (width == _width && height == _height && spacing == _spacing) return;
  _width = width;
  _height = height;
  _spacing = spacing;
  // The height request depends on _height, so the parent has to measure again; relayout recomputes
  // the cell positions without waiting for that.
  queue_resize();
  relayout();
}

VirtualCells::Geometry VirtualRow::geometryFor(int, int) const {
  Geometry g;
  g.perLine = 1;
  g.cellWidth = _width;
  g.cellHeight = _height;
  g.gapMain = _spacing;
  return g;
}

std::optional<long> VirtualRow::stepFor(guint keyval, const Geometry&) const {
  if (keyval == GDK_KEY_Left) return -1;
  if (keyval == GDK_KEY_Right) return 1;
  return std::nullopt;
}

// Reports the cell height even while no cell is bound.
void VirtualRow::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = _height;
}

}  // namespace korvel
