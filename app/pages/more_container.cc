#include "app/pages/more_container.h"

namespace korvel {

MoreContainer::MoreContainer() : TabRootPage("MoreContainer", "Settings") {}

}  // namespace korvel
