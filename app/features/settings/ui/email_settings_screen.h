#pragma once
// "Email Settings": the service's mail the user wants, kept under config.email.
#include "app/features/settings/ui/switch_list_screen.h"

namespace korvel {

class EmailSettingsScreen : public SwitchListScreen {
 public:
  explicit EmailSettingsScreen(PocketBaseClient& pb)
      : SwitchListScreen("EmailSettingsScreen", "Email Settings", std::make_unique<SwitchSettingsState>(pb, "email", emailSettings())) {}
};

}  // namespace korvel
