#include "app/features/settings/ui/account_navigation.h"

#include "app/features/settings/ui/email_settings_screen.h"
#include "app/features/settings/ui/notifications_screen.h"
#include "app/features/settings/ui/profile_screen.h"
#include "app/features/settings/ui/security_screen.h"
#include "platform/router/navigator.h"

namespace korvel {

namespace {
// Takes ownership of the page. Where no navigator is found, the page is destroyed on return and
// nothing opens.
void pushOn(Gtk::Widget& from, std::unique_ptr<Page> page) {
  if (Navigator* nav = Navigator::of(from)) nav->push(std::move(page));
}
}  // namespace

void AccountNavigation::navigateToProfile(Gtk::Widget& from, const AccountServices& services) {
  pushOn(from, std::make_unique<ProfileScreen>(services));
}
void AccountNavigation::navigateToSecurity(Gtk::Widget& from, const AccountServices& services) {
  pushOn(from, std::make_unique<SecurityScreen>(services));
}
void AccountNavigation::navigateToEmailSettings(Gtk::Widget& from, const AccountServices& services) {
  if (services.pb) pushOn(from, std::make_unique<EmailSettingsScreen>(*services.pb));
}
void AccountNavigation::navigateToNotifications(Gtk::Widget& from, const AccountServices& services) {
  if (services.pb) pushOn(from, std::make_unique<NotificationsScreen>(*services.pb));
}

}  // namespace korvel
