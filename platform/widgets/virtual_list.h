#pragma once
// A vertical list of rows of one fixed height over any number of items: only the rows in view
// (plus a margin) have widgets. Up and Down move the focus from row to row.
#include "platform/widgets/virtual_cells.h"

namespace korvel {

class VirtualList : public VirtualCells {
 public:
  VirtualList(int rowHeight, Factory factory, Binder binder);

  int rowHeight() const { return _rowHeight; }

 protected:
  Geometry geometryFor(int viewportWidth, int viewportHeight) const override;
  std::optional<long> stepFor(guint keyval, const Geometry& g) const override;

 private:
  int _rowHeight;
};

}  // namespace korvel
