/*
 * Builds the security page, where the password entry is the one of the three that reacts. Each
 * click opens a newly made ChangeDialog, so no earlier input carries over.
 */
#include "app/features/settings/ui/security_screen.h"

#include "app/features/settings/ui/change_dialog.h"
#include "app/features/settings/ui/settings_style.h"
#include "platform/widgets/dialog.h"

namespace korvel {

SecurityScreen::SecurityScreen(AccountServices services) : _services(std::move(services)) {
  ensureSettingsStyle();
  set_name("SecurityScreen");
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  _column.set_margin_start(16);
  _column.set_margin_end(16);
  _column.pack_start(_bar, false, false);
  _column.pack_start(_change, false, false);
  _column.pack_start(_twoFactor, false, false);
  _column.pack_start(_history, false, false);
  // Insensitive widgets take no clicks or focus, so these two entries need no handlers.
  _twoFactor.set_sensitive(false);
  _history.set_sensitive(false);
  _change.signal_clicked().connect([this] { openDialog(*this, std::make_unique<ChangeDialog>(*_services.pb)); });
  _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroll.add(_column);
  pack_start(_scroll, true, true);
  show_all_children();
}

}  // namespace korvel
