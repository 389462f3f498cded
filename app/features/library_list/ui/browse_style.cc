/*
 * Ensures the shared page style first, then installs the stylesheet of the browsing widgets.
 */
#include "app/features/library_list/ui/browse_style.h"

#include "app/pages/page_style.h"
#include "platform/widgets/css_resource.h"

namespace korvel {

void ensureBrowseStyle() {
  ensurePageStyle();
  installCssResource("/media/korvel/client/library_list/browse.css");
}

}  // namespace korvel
