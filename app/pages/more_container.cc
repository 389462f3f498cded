#include "app/pages/more_container.h"

#include "app/engine/app_engine.h"
#include "app/features/connections/ui/connections_page.h"
#include "app/features/settings/ui/playback_settings_page.h"
#include "platform/router/navigator.h"

namespace korvel {

MoreContainer::MoreContainer() : TabRootPage("MoreContainer", "Settings") {
  _playback.set_label("Playback Settings");
  _playback.set_name("Playback Settings");
  _playback.set_halign(Gtk::ALIGN_START);
  _playback.signal_clicked().connect([this] {
    if (Navigator* nav = Navigator::of(*this)) nav->push(std::make_unique<PlaybackSettingsPage>());
  });
  pack_start(_playback, false, false);
  _playback.show();
  _connections.set_label("Connections");
  _connections.set_name("Connections");
  _connections.set_halign(Gtk::ALIGN_START);
  _connections.signal_clicked().connect([this] {
    if (Navigator* nav = Navigator::of(*this))
      nav->push(std::make_unique<ConnectionsPage>(AppEngine::instance().pb, HttpClient::shared()));
  });
  pack_start(_connections, false, false);
  _connections.show();
}

}  // namespace korvel
