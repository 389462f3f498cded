#pragma once
// A settings screen of on/off preferences kept in the user's record: each switch shows what is
// stored and a flip is saved (see SwitchSettingsState).
#include <gtkmm.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/features/settings/switch_settings_state.h"
#include "app/features/settings/widgets/max_width_column.h"
#include "app/features/settings/widgets/settings_top_bar.h"
#include "platform/router/page.h"

namespace korvel {

class SwitchListScreen : public Page {
 public:
  // One switch per setting of `state`, named after its title.
  SwitchListScreen(const std::string& name, const std::string& title, std::unique_ptr<SwitchSettingsState> state);
  ~SwitchListScreen() override;

  SwitchSettingsState& state() { return *_state; }

 private:
  void render();

  std::unique_ptr<SwitchSettingsState> _state;
  std::vector<std::pair<std::string, Gtk::Switch*>> _switches;
  bool _rendering = false;
  Gtk::ScrolledWindow _scroll;
  MaxWidthColumn _column{600, 4};
  SettingsTopBar _bar;
};

}  // namespace korvel
