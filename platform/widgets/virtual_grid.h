#pragma once
// A grid of fixed cells over any number of items: columns and spacing set by the owner, cell
// height from the column width by an aspect ratio. Only the rows in view (plus one row each side)
// have widgets. Arrow keys move between cells; Up and Down move by a row.
#include "platform/widgets/virtual_cells.h"

namespace korvel {

class VirtualGrid : public VirtualCells {
 public:
  VirtualGrid(Factory factory, Binder binder);

  // `heightPerWidth` 1.5 gives cells of width : height = 2 : 3.
  void setLayout(int columns, int spacing, double heightPerWidth);
  void setPadding(int top, int bottom, int sides);
  int columns() const { return _columns; }
  int spacing() const { return _spacing; }

 protected:
  Geometry geometryFor(int viewportWidth, int viewportHeight) const override;
  std::optional<long> stepFor(guint keyval, const Geometry& g) const override;

 private:
  int _columns = 3;
  int _spacing = 8;
  double _aspect = 1.5;
  int _top = 0, _bottom = 0, _sides = 0;
};

}  // namespace korvel
