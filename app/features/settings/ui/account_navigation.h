#pragma once
// Pushes the account sub-screens on the caller's own page stack (the settings tab's), so the tab
// bar stays and back returns to the caller.
#include <gtkmm.h>

#include "app/features/settings/account_services.h"

namespace korvel {

struct AccountNavigation {
  static void navigateToProfile(Gtk::Widget& from, const AccountServices& services);
  static void navigateToSecurity(Gtk::Widget& from, const AccountServices& services);
  static void navigateToEmailSettings(Gtk::Widget& from, const AccountServices& services);
  static void navigateToNotifications(Gtk::Widget& from, const AccountServices& services);
};

}  // namespace korvel
