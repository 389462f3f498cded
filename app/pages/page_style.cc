/*
 * Installs the shared furniture style, then the stylesheet for these pages.
 */
#include "app/pages/page_style.h"

#include "platform/widgets/css_resource.h"
#include "platform/widgets/furniture_style.h"

namespace korvel {

void ensurePageStyle() {
  ensureFurnitureStyle();
  installCssResource("/media/korvel/client/pages/pages.css");
}

}  // namespace korvel
