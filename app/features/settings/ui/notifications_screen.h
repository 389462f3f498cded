#pragma once
// "Notifications": whether download notifications show and sound, kept under config.notifications.
#include "app/features/settings/ui/switch_list_screen.h"

namespace korvel {

class NotificationsScreen : public SwitchListScreen {
 public:
  explicit NotificationsScreen(PocketBaseClient& pb)
      : SwitchListScreen("NotificationsScreen", "Notifications", std::make_unique<SwitchSettingsState>(pb, "notifications", notificationSettings())) {}
};

}  // namespace korvel
