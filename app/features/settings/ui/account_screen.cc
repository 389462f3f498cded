/*
 * Builds the account page as one scrolling column: top bar, profile button, a header, then the
 * email, security and notification rows with separators between them. The constructor does all the
 * work; afterwards each click passes this widget and the stored services to AccountNavigation,
 * which opens the matching sub-screen on the page stack this widget sits in.
 */
#include "app/features/settings/ui/account_screen.h"

#include "app/features/settings/ui/account_navigation.h"
#include "app/features/settings/ui/settings_style.h"

namespace korvel {

// The profile button reads the member because the parameter is already moved from. Members
// initialise in declaration order, so _services has to be declared before _profile.
AccountScreen::AccountScreen(AccountServices services) : _services(std::move(services)), _profile(*_services.pb) {
  ensureSettingsStyle();
  set_name("AccountScreen");
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  get_style_context()->add_class("korvel-settings-black");
  _header.set_text("ACCOUNT SETTINGS");
  _header.set_xalign(0);
  _header.get_style_context()->add_class("korvel-settings-header");
  _column.set_margin_start(16);
  _column.set_margin_end(16);
  _column.pack_start(_bar, false, false);
  _column.pack_start(_profile, false, false);
  _column.pack_start(*Gtk::manage(new Gtk::Separator()), false, false);
  _column.pack_start(_header, false, false);
  _column.pack_start(_email, false, false);
  _column.pack_start(*Gtk::manage(new Gtk::Separator()), false, false);
  _column.pack_start(_security, false, false);
  _column.pack_start(*Gtk::manage(new Gtk::Separator()), false, false);
  _column.pack_start(_notifications, false, false);
  _profile.signal_clicked().connect([this] { AccountNavigation::navigateToProfile(*this, _services); });
  _email.signal_clicked().connect([this] { AccountNavigation::navigateToEmailSettings(*this, _services); });
  _security.signal_clicked().connect([this] { AccountNavigation::navigateToSecurity(*this, _services); });
  _notifications.signal_clicked().connect([this] { AccountNavigation::navigateToNotifications(*this, _services); });
  _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroll.add(_column);
  pack_start(_scroll, true, true);
  show_all_children();
}

}  // namespace korvel
