/*
 * Supplies the email page's widget name, title and three switch rows to SwitchListScreen, which
 * builds the widgets, so another pair here gives another switch.
 */
#pragma once
#include "app/features/settings/ui/switch_list_screen.h"

namespace korvel {

class EmailSettingsScreen : public SwitchListScreen {
 public:
  EmailSettingsScreen()
      : SwitchListScreen("EmailSettingsScreen", "Email Settings",
                         {{"Marketing Emails", "Receive promotional offers and updates"},
                          {"Newsletters", "Receive weekly newsletters"},
                          {"Account Alerts", "Receive important account notifications"}}) {}
};

}  // namespace korvel
