/*
 * Turns a width into sizes by fixed steps: exactly 600 already gets 5 columns, while exactly 800
 * still gets 120-wide items.
 */
#include "app/features/library_list/library_layout.h"

namespace korvel {

int getGridResponsiveColumnCount(int width) {
  if (width < 600) return 3;
  if (width < 1200) return 5;
  if (width < 2000) return 6;
  return 10;
}

int getGridResponsiveSpacing(int width) {
  if (width < 600) return 8;
  if (width < 1200) return 16;
  return 24;
}

int getItemWidth(int width) { return width > 800 ? 200 : 120; }
int getListHeight(int width) { return width > 800 ? 300 : 180; }

}  // namespace korvel
