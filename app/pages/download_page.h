#pragma once
// The root of the Downloads tab.
#include "app/pages/tab_root_page.h"

namespace korvel {

class DownloadPage : public TabRootPage {
 public:
  DownloadPage();
};

}  // namespace korvel
