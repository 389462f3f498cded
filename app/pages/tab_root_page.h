#pragma once
// What the four tab roots share until their own content arrives: a page named after its class
// that shows its title.
#include <gtkmm.h>

#include <string>

#include "platform/router/page.h"

namespace korvel {

class TabRootPage : public Page {
 public:
  TabRootPage(const std::string& name, const std::string& title);

 protected:
  Gtk::Label _title;
};

}  // namespace korvel
