#include "app/pages/home_tab_page.h"

namespace korvel {

HomeTabPage::HomeTabPage() : TabRootPage("HomeTabPage", "Home") {}

}  // namespace korvel
