/*
 * Installs the viewers' stylesheet from the application's resources; ViewerAppBar requests it on
 * construction.
 */
#include "app/features/doc_viewer/ui/viewer_style.h"

#include "platform/widgets/css_resource.h"

namespace korvel {

void ensureViewerStyle() { installCssResource("/media/korvel/client/viewer/viewer.css"); }

}  // namespace korvel
