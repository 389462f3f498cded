#pragma once
// The root of the Settings tab.
#include "app/pages/tab_root_page.h"

namespace korvel {

class MoreContainer : public TabRootPage {
 public:
  MoreContainer();

 private:
  Gtk::Button _connections;
  Gtk::Button _playback;
};

}  // namespace korvel
