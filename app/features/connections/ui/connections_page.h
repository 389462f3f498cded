#pragma once
// The connections of the settings tab: the list, a new connection through the wizard in a sheet,
// and each connection's manager.
#include <gtkmm.h>

#include <memory>

#include "app/features/connections/ui/connection_list.h"
#include "platform/router/page.h"

namespace korvel {

class HttpClient;

class ConnectionsPage : public Page {
 public:
  ConnectionsPage(PocketBaseClient& pb, HttpClient& http);

  ConnectionList& list() { return _list; }
  Gtk::Button& newButton() { return _new; }

 private:
  void openManager(Connection connection);
  void openWizard();

  PocketBaseClient& _pb;
  HttpClient& _http;
  Gtk::Box _bar{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button _back;
  Gtk::Label _title;
  Gtk::Button _new;
  ConnectionList _list;
};

}  // namespace korvel
