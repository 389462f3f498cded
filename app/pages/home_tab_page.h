#pragma once
// The root of the Home tab. Until the library rows arrive it shows the getting-started wizard
// when the user has no library.
#include <memory>

#include "app/features/getting_started/library_presence_state.h"
#include "app/pages/tab_root_page.h"

namespace korvel {

class GettingStartedScreen;

class HomeTabPage : public TabRootPage {
 public:
  HomeTabPage();
  ~HomeTabPage() override;

  GettingStartedScreen* gettingStarted() { return _wizard.get(); }

 private:
  void show(bool noLibrary);

  LibraryPresenceState _libraries;
  std::unique_ptr<GettingStartedScreen> _wizard;
};

}  // namespace korvel
