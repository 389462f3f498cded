#pragma once
// The root of the Home tab.
#include "app/pages/tab_root_page.h"

namespace korvel {

class HomeTabPage : public TabRootPage {
 public:
  HomeTabPage();
};

}  // namespace korvel
