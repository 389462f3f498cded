#include "app/pages/home_tab_page.h"

#include "app/engine/app_engine.h"
#include "app/features/getting_started/ui/getting_started_screen.h"

namespace korvel {

HomeTabPage::HomeTabPage() : TabRootPage("HomeTabPage", "Home"), _libraries(AppEngine::instance().pb) {
  _libraries.signalKnown().connect([this](bool none) { show(none); });
  _libraries.check();
}

HomeTabPage::~HomeTabPage() = default;

void HomeTabPage::show(bool noLibrary) {
  if (!noLibrary) {
    if (_wizard) remove(*_wizard), _wizard.reset();
    return;
  }
  if (_wizard) return;
  _wizard = std::make_unique<GettingStartedScreen>(AppEngine::instance().pb, HttpClient::shared(),
                                                   GettingStartedScreen::Mode::Embedded,
                                                   [this] { _libraries.check(); });
  pack_start(*_wizard, true, true);
  _wizard->show();
}

}  // namespace korvel
