/*
 * Builds a scrolling column of account and settings rows and wires each row's click to an action.
 * Most rows look up the Navigator around this page at click time and push a newly made page onto
 * it, sharing the account services where the target needs them. Logging out instead runs a
 * coroutine that may outlive the page, so it checks a watch before touching the page again and
 * then routes to the sign-in location.
 */
#include "app/pages/more_container.h"

#include "app/features/connections/ui/connections_page.h"
#include "app/features/settings/ui/account_navigation.h"
#include "app/features/settings/ui/account_screen.h"
#include "app/features/settings/ui/assistant_settings_page.h"
#include "app/features/settings/ui/playback_settings_page.h"
#include "app/features/settings/ui/settings_style.h"
#include "app/routes.h"
#include "platform/http/http_client.h"
#include "platform/core/async.h"
#include "platform/router/navigator.h"

namespace korvel {

namespace {
// Hands back the label it was given, so a caller can style it and pack it in one expression.
Gtk::Label& header(Gtk::Label& label, const char* text) {
  label.set_text(text);
  label.set_xalign(0);
  label.get_style_context()->add_class("korvel-settings-header");
  return label;
}
}  // namespace

// The profile button reads from the member, since the parameter has already been moved from by
// then.
MoreContainer::MoreContainer(AccountServices services) : _services(std::move(services)), _profile(*_services.pb) {
  ensureSettingsStyle();
  set_name("MoreContainer");
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  _column.set_margin_start(16);
  _column.set_margin_end(16);
  _column.pack_start(_bar, false, false);
  _column.pack_start(_profile, false, false);
  _column.pack_start(header(_accountHeader, "Account"), false, false);
  _column.pack_start(_account, false, false);
  _column.pack_start(_connections, false, false);
  _column.pack_start(header(_settingsHeader, "Settings"), false, false);
  _column.pack_start(_playback, false, false);
  _column.pack_start(_assistant, false, false);
  _column.pack_start(_logout, false, false);

  _profile.signal_clicked().connect([this] { AccountNavigation::navigateToProfile(*this, _services); });
  _account.signal_clicked().connect([this] {
    // Without a Navigator above this page the click does nothing.
    if (Navigator* nav = Navigator::of(*this)) nav->push(std::make_unique<AccountScreen>(_services));
  });
  _connections.signal_clicked().connect([this] {
    if (Navigator* nav = Navigator::of(*this)) nav->push(std::make_unique<ConnectionsPage>(*_services.pb, HttpClient::shared()));
  });
  _playback.signal_clicked().connect([this] {
    if (Navigator* nav = Navigator::of(*this)) nav->push(std::make_unique<PlaybackSettingsPage>());
  });
  _assistant.signal_clicked().connect([this] {
    if (Navigator* nav = Navigator::of(*this)) nav->push(std::make_unique<AssistantSettingsPage>(AssistantSettingsState::withConfigDefaults(*_services.pb, _services.secrets)));
  });
  _logout.signal_clicked().connect([this] { logout(); });

  _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroll.add(_column);
  pack_start(_scroll, true, true);
  show_all_children();
}

void MoreContainer::logout() {
  // A second call while the first is still running stops here, so one page starts sign-out once.
  if (_signingOut) return;
  _signingOut = true;
  _logout.set_sensitive(false);
  spawn(runLogout(this, _alive.watch(), _services));
}

Task<void> MoreContainer::runLogout(MoreContainer* self, Alive::Watch watch, AccountServices services) {
  co_await signOut(*services.pb, services.watchHistory, services.signOutPushLimitMs);
  // The page may have been destroyed during the wait; self must not be used before this check.
  if (!watch) co_return;
  if (auto* router = routerOf(*self)) router->go("/signin");
}

}  // namespace korvel
