/*
 * Declares the account page, which holds its widgets as members and keeps its own services so that
 * click handlers can pass them on long after construction.
 */
#pragma once
// "My Account": the profile button and the account settings entries.
#include <gtkmm.h>

#include "app/features/settings/account_services.h"
#include "app/features/settings/widgets/max_width_column.h"
#include "app/features/settings/widgets/profile_button.h"
#include "app/features/settings/widgets/settings_item.h"
#include "app/features/settings/widgets/settings_top_bar.h"
#include "platform/router/page.h"

namespace korvel {

class AccountScreen : public Page {
 public:
  explicit AccountScreen(AccountServices services);

 private:
  // Must stay declared before _profile: members are initialised in declaration order, and _profile
  // is built from the client in here.
  AccountServices _services;
  Gtk::ScrolledWindow _scroll;
  MaxWidthColumn _column{600, 4};
  SettingsTopBar _bar{"My Account", true};
  ProfileButton _profile;
  Gtk::Label _header;
  SettingsItem _email{"Email Settings", "Manage your email preferences", "mail-unread-symbolic", true};
  SettingsItem _security{"Security", "Password and security settings", "security-high-symbolic", true};
  SettingsItem _notifications{"Notifications", "Manage notification preferences", "preferences-system-notifications-symbolic", true};
};

}  // namespace korvel
