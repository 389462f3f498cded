/*
 * Supplies the notification page's widget name, title and three switch rows; SwitchListScreen does
 * the building, and this class adds no behaviour.
 */
#pragma once
#include "app/features/settings/ui/switch_list_screen.h"

namespace korvel {

class NotificationsScreen : public SwitchListScreen {
 public:
  NotificationsScreen()
      : SwitchListScreen("NotificationsScreen", "Notifications",
                         {{"Push Notifications", "Enable push notifications"},
                          {"Sound", "Play sound for notifications"},
                          {"Vibration", "Vibrate for notifications"}}) {}
};

}  // namespace korvel
