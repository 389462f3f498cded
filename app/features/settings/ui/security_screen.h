/*
 * Declares the security page, which keeps the services because each password dialog is built from
 * their client, at the time of the click.
 */
#pragma once
// "Security": the password change, and two entries still to come.
#include <gtkmm.h>

#include "app/features/settings/account_services.h"
#include "app/features/settings/widgets/max_width_column.h"
#include "app/features/settings/widgets/settings_item.h"
#include "app/features/settings/widgets/settings_top_bar.h"
#include "platform/router/page.h"

namespace korvel {

class SecurityScreen : public Page {
 public:
  explicit SecurityScreen(AccountServices services);

 private:
  // The constructor does not dereference the client, but pb must be valid whenever the password
  // entry is clicked.
  AccountServices _services;
  Gtk::ScrolledWindow _scroll;
  MaxWidthColumn _column{600, 4};
  SettingsTopBar _bar{"Security", true};
  SettingsItem _change{"Change Password", "Update your account password", "system-lock-screen-symbolic", true};
  SettingsItem _twoFactor{"Two-Factor Authentication", "Coming soon", "security-medium-symbolic", false};
  SettingsItem _history{"Login History", "Coming soon", "document-open-recent-symbolic", false};
};

}  // namespace korvel
