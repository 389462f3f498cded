#pragma once
// The page of "/library/:libraryId". Nothing links to it and it takes nothing from the route.
#include "app/pages/tab_root_page.h"

namespace korvel {

class LibraryViewPage : public TabRootPage {
 public:
  LibraryViewPage();
};

}  // namespace korvel
