#include "app/pages/more_container.h"

#include "app/routes.h"

namespace korvel {

MoreContainer::MoreContainer() : TabRootPage("MoreContainer", "Settings") {
  _connections.set_label("Connections");
  _connections.set_name("Connections");
  _connections.set_halign(Gtk::ALIGN_START);
  _connections.signal_clicked().connect([this] {
    if (auto* router = routerOf(*this)) router->push("/settings/connections");
  });
  pack_start(_connections, false, false);
  _connections.show();
}

}  // namespace korvel
