/*
 * Puts the connection list under a title bar and opens what lies behind it: a chosen connection's
 * manager is pushed on the navigator, and the wizard for a new one comes up in a bottom sheet. The
 * list and the wizard's closing handler use the same shared provider, so a refresh after the
 * wizard reaches the list.
 */
#include "app/features/connections/ui/connections_page.h"

#include "app/features/connections/connections_provider.h"
#include "app/features/connections/ui/connection_manager_page.h"
#include "app/features/getting_started/ui/getting_started_screen.h"
#include "platform/router/navigator.h"
#include "platform/widgets/bottom_sheet.h"

namespace korvel {

// The callback may capture `this` during construction: it runs on a click, and the list is a
// member that doesn't outlive the page.
ConnectionsPage::ConnectionsPage(PocketBaseClient& pb, HttpClient& http)
    : _pb(pb), _http(http),
      _list(std::make_unique<ConnectionListState>(pb, getConnectionsProvider()),
            [this](Connection c) { openManager(std::move(c)); }) {
  set_name("ConnectionsPage");
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  _back.set_image_from_icon_name("go-previous-symbolic");
  _back.set_name("Back");
  _back.set_tooltip_text("Back");
  _back.get_accessible()->set_name("Back");
  _back.set_relief(Gtk::RELIEF_NONE);
  _back.signal_clicked().connect([this] {
    // Back does nothing when there is no navigator or no page beneath this one.
    if (navigator() && navigator()->canPop()) close();
  });
  _title.set_text("Connections");
  _title.set_name("page-title");
  _title.set_xalign(0);
  _title.get_style_context()->add_class("korvel-page-title");
  _new.set_label("New connection");
  _new.set_name("New connection");
  _new.set_image_from_icon_name("list-add-symbolic");
  _new.set_always_show_image(true);
  _new.signal_clicked().connect([this] { openWizard(); });
  _bar.set_margin_start(12);
  _bar.set_margin_end(12);
  _bar.set_margin_top(8);
  _bar.pack_start(_back, false, false);
  _bar.pack_start(_title, true, true);
  _bar.pack_end(_new, false, false);
  pack_start(_bar, false, false);
  pack_start(_list, true, true);
  show_all();
}

void ConnectionsPage::openManager(Connection connection) {
  auto* nav = navigator();
  if (!nav) return;
  // The new page and its state keep references to the clients, which therefore have to outlive
  // them.
  nav->push(std::make_unique<ConnectionManagerPage>(std::make_unique<ConnectionManagerState>(connection, _pb), _pb,
                                                    _http));
}

void ConnectionsPage::openWizard() {
  // The wizard's callback needs the sheet, and the sheet needs its content when it is created. An
  // empty box as content breaks that circle, and the wizard is put into it afterwards.
  auto* holder = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
  auto sheet = std::make_unique<WidgetPage>(holder, "GettingStartedSheet");
  WidgetPage* raw = sheet.get();
  auto* wizard = Gtk::manage(new GettingStartedScreen(_pb, _http, GettingStartedScreen::Mode::Sheet,
                                                      [raw] { raw->close(true); }));
  holder->pack_start(*wizard, true, true);
  wizard->show();
  SheetOptions options;
  options.fullHeight = true;
  // The closing handler holds the provider and not the page, so it works even if the page is gone
  // by then. It refreshes whatever the sheet's result was.
  auto provider = getConnectionsProvider();
  openBottomSheet(*this, std::move(sheet), options, [provider](std::any) { provider->refresh(); });
}

}  // namespace korvel
