#pragma once
// One connection in the list: its title (activating it opens the connection) and "Disconnect".
#include <gtkmm.h>

#include "app/engine/connection.h"

namespace korvel {

class ConnectionCard : public Gtk::Box {
 public:
  explicit ConnectionCard(const Connection& connection);
  Gtk::Button& openButton() { return _open; }
  Gtk::Button& disconnectButton() { return _disconnect; }

 private:
  Gtk::Button _open;
  Gtk::Label _title;
  Gtk::Button _disconnect;
};

}  // namespace korvel
