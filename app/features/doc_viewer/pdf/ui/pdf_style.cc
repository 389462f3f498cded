/*
 * Loads the style sheet from a built-in resource path.
 */
#include "app/features/doc_viewer/pdf/ui/pdf_style.h"

#include "platform/widgets/css_resource.h"

namespace korvel {
void ensurePdfStyle() { installCssResource("/media/korvel/client/pdf/pdf.css"); }
}  // namespace korvel
