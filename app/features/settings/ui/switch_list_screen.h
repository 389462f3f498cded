#pragma once
// A settings screen of on/off preferences that live only while it is shown: every switch is on
// when it opens, and nothing is stored or sent.
#include <gtkmm.h>

#include <string>
#include <utility>
#include <vector>

#include "app/features/settings/widgets/max_width_column.h"
#include "app/features/settings/widgets/settings_top_bar.h"
#include "platform/router/page.h"

namespace korvel {

class SwitchListScreen : public Page {
 public:
  // `rows`: title and subtitle of each switch, named after its title.
  SwitchListScreen(const std::string& name, const std::string& title,
                   const std::vector<std::pair<std::string, std::string>>& rows);

 private:
  Gtk::ScrolledWindow _scroll;
  MaxWidthColumn _column{600, 4};
  SettingsTopBar _bar;
};

}  // namespace korvel
