#pragma once
// One horizontal line of fixed cells over any number of items; only the cells in view (plus one
// each side) have widgets. Left and Right move between cells; Up and Down are left to the page.
#include "platform/widgets/virtual_cells.h"

namespace korvel {

class VirtualRow : public VirtualCells {
 public:
  VirtualRow(Factory factory, Binder binder);

  void setItemSize(int width, int height, int spacing);
  int itemWidth() const { return _width; }
  int itemHeight() const { return _height; }

 protected:
  Geometry geometryFor(int viewportWidth, int viewportHeight) const override;
  std::optional<long> stepFor(guint keyval, const Geometry& g) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;

 private:
  int _width = 120, _height = 180, _spacing = 0;
};

}  // namespace korvel
