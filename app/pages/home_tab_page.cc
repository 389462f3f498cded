#include "app/pages/home_tab_page.h"

#include "app/engine/app_engine.h"
#include "app/engine/base_connection_service.h"
#include "app/features/getting_started/ui/getting_started_screen.h"
#include "platform/core/log.h"

namespace korvel {

HomeTabPage::HomeTabPage() : TabRootPage("HomeTabPage", "Home") { spawn(checkLibraries()); }

HomeTabPage::~HomeTabPage() = default;

Task<void> HomeTabPage::checkLibraries() {
  auto watch = _alive.watch();
  bool none = false;
  try {
    none = (co_await BaseConnectionService::getLibraries()).data.empty();
  } catch (const std::exception& e) {
    log(std::string("Unable to read the libraries: ") + e.what());
  }
  if (!watch) co_return;
  if (!none) {
    if (_wizard) remove(*_wizard), _wizard.reset();
    co_return;
  }
  if (_wizard) co_return;
  _wizard = std::make_unique<GettingStartedScreen>(AppEngine::instance().pb, HttpClient::shared(),
                                                   GettingStartedScreen::Mode::Embedded, [this, watch] {
                                                     if (watch) spawn(checkLibraries());
                                                   });
  pack_start(*_wizard, true, true);
  _wizard->show();
}

}  // namespace korvel
