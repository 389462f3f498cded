/*
 * Holds the rows of the page as direct members, so they live exactly as long as it does, along
 * with the services they act on and the state of a running sign-out.
 */
#pragma once
// The root of the Settings tab: the account, connections, playback settings and sign-out.
#include <gtkmm.h>

#include "app/features/settings/account_services.h"
#include "app/features/settings/widgets/max_width_column.h"
#include "app/features/settings/widgets/profile_button.h"
#include "app/features/settings/widgets/settings_item.h"
#include "app/features/settings/widgets/settings_top_bar.h"
#include "platform/core/alive.h"
#include "platform/router/page.h"

namespace korvel {

class MoreContainer : public Page {
 public:
  explicit MoreContainer(AccountServices services);

  // Turns true at the first logout and stays so for the rest of the page's life.
  bool signingOut() const { return _signingOut; }

 private:
  void logout();
  // Static, with the services taken by value: the coroutine keeps its own copy and reaches the
  // page only through self, while the watch holds.
  static Task<void> runLogout(MoreContainer* self, Alive::Watch watch, AccountServices services);

  // Must stay declared above the profile button, which is constructed from it.
  AccountServices _services;
  Gtk::ScrolledWindow _scroll;
  MaxWidthColumn _column{600, 4};
  SettingsTopBar _bar{"My Account", false};
  ProfileButton _profile;
  Gtk::Label _accountHeader;
  SettingsItem _account{"My Account", "Manage your profile and preferences", "avatar-default-symbolic", true};
  SettingsItem _connections{"My Connections", "Manage your connected accounts", "system-users-symbolic", true};
  Gtk::Label _settingsHeader;
  SettingsItem _playback{"Playback Settings", "Configure your playback preferences", "media-playback-start-symbolic", true};
  SettingsItem _assistant{"Assistant", "Set up the document assistant", "dialog-question-symbolic", true};
  SettingsItem _logout{"Logout", "", "system-log-out-symbolic", false};
  bool _signingOut = false;
  Alive _alive;
};

}  // namespace korvel
