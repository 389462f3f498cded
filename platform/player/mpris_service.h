#pragma once
// The desktop's media controls for one player: org.mpris.MediaPlayer2 and its Player interface on
// the session bus, so media keys and shell controls play, pause and seek it. No GTK.
#include <gio/gio.h>
#include <sigc++/sigc++.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/player/player.h"

namespace korvel::player {

class MprisService {
 public:
  static constexpr const char* kBusName = "org.mpris.MediaPlayer2.korvel";

  struct Track {
    std::string title;
    std::optional<std::string> artUrl;
  };
  // What lies outside the player: moving between episodes, and bringing the window forward.
  // Absent functions make the desktop grey out the control.
  struct Controls {
    std::function<void()> next, previous, raise;
  };

  MprisService(std::shared_ptr<Player> player, Controls controls = {});
  ~MprisService();
  MprisService(const MprisService&) = delete;
  MprisService& operator=(const MprisService&) = delete;

  void setTrack(Track track);
  // The name is owned and both interfaces answer on it.
  bool published() const { return _published; }

 private:
  static void onBusAcquired(GDBusConnection* connection, const gchar* name, gpointer self);
  static void onNameAcquired(GDBusConnection* connection, const gchar* name, gpointer self);
  static void onNameLost(GDBusConnection* connection, const gchar* name, gpointer self);
  static void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                 const gchar* property, GError** error, gpointer self);

  GVariant* property(const std::string& interface, const std::string& name) const;
  GVariant* metadata() const;
  std::string playbackStatus() const;
  void notifyChanged();

  std::shared_ptr<Player> _player;
  Controls _controls;
  Track _track;
  guint _owner = 0;
  guint _rootObject = 0, _playerObject = 0;
  GDBusConnection* _connection = nullptr;
  bool _published = false;
  std::string _lastStatus;
  sigc::connection _changed;
};

}  // namespace korvel::player
