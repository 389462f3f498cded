#pragma once
// The root of the Home tab. Until the library rows arrive it shows the getting-started wizard
// when the user has no library.
#include <memory>

#include "app/pages/tab_root_page.h"
#include "platform/core/alive.h"
#include "platform/core/task.h"

namespace korvel {

class GettingStartedScreen;

class HomeTabPage : public TabRootPage {
 public:
  HomeTabPage();
  ~HomeTabPage() override;

  GettingStartedScreen* gettingStarted() { return _wizard.get(); }

 private:
  Task<void> checkLibraries();

  std::unique_ptr<GettingStartedScreen> _wizard;
  Alive _alive;
};

}  // namespace korvel
