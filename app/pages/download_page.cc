#include "app/pages/download_page.h"

namespace korvel {

DownloadPage::DownloadPage() : TabRootPage("DownloadPage", "Downloads") {}

}  // namespace korvel
