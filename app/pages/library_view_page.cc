/*
 * Builds a tab root page from two fixed strings.
 */
#include "app/pages/library_view_page.h"

namespace korvel {

LibraryViewPage::LibraryViewPage() : TabRootPage("LibraryViewPage", "Library") {}

}  // namespace korvel
