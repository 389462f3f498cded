/*
 * Ensures the shared furniture style first, then installs these screens' own stylesheet from the
 * application's resources.
 */
#include "app/features/getting_started/ui/connection_screens_style.h"

#include "platform/widgets/css_resource.h"
#include "platform/widgets/furniture_style.h"

namespace korvel {

void ensureConnectionScreensStyle() {
  ensureFurnitureStyle();
  installCssResource("/media/korvel/client/getting_started/connections.css");
}

}  // namespace korvel
