/*
 * Answers the desktop's MPRIS calls on the session bus from one player's state and turns them into
 * calls on that player or on the supplied controls. Asking for the bus name sets everything going:
 * the bus callback keeps the connection and registers both interfaces at one path, and the name
 * callbacks then switch the published flag. Properties are read from the player's current state on
 * demand, while notifyChanged() runs on each player change and signals only when something shown
 * is different. GDBus and the player's signal hold a bare pointer to the service, so the
 * destructor has to undo those ties.
 */
#include "platform/player/mpris_service.h"

#include <cmath>

namespace korvel::player {

namespace {
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
// One fixed id stands for whatever is playing. SetPosition compares the caller's id with it.
constexpr const char* kTrackId = "/org/mpris/MediaPlayer2/korvel/track";

// The order of the two interfaces matters: onBusAcquired() registers them by index, 0 for the root
// and 1 for the player. The properties are all read-only, which goes with the null setter in its
// vtable.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/><method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/><method name="Previous"/><method name="Pause"/><method name="PlayPause"/>
    <method name="Stop"/><method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition"><arg direction="in" name="TrackId" type="o"/><arg direction="in" name="Position" type="x"/></method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

GDBusNodeInfo* introspection() {
  // Parsed on first use and kept for the life of the process, so the interface descriptions taken
  // from it stay valid.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  return info;
}

// MPRIS counts time in whole microseconds. The value is rounded, not cut: 1.2345678 s gives
// 1234568.
gint64 micros(double seconds) { return gint64(std::llround(seconds * 1e6)); }
}  // namespace

MprisService::MprisService(std::shared_ptr<Player> player, Controls controls)
    : _player(std::move(player)), _controls(std::move(controls)) {
  // With DO_NOT_QUEUE a name already taken is not waited for; onNameLost() is called instead. The
  // callbacks come later from the main loop, not from inside this call.
  _owner = g_bus_own_name(G_BUS_TYPE_SESSION, kBusName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, onBusAcquired,
                          onNameAcquired, onNameLost, this, nullptr);
  _changed = _player->signalChanged().connect([this] { notifyChanged(); });
}

MprisService::~MprisService() {
  // The player is shared and can outlive this object, so its signal is cut before the members the
  // handler reads go away.
  _changed.disconnect();
  if (_connection) {
    // An id of 0 means that the registration failed. The connection itself is the reference taken
    // in onBusAcquired().
    if (_rootObject) g_dbus_connection_unregister_object(_connection, _rootObject);
    if (_playerObject) g_dbus_connection_unregister_object(_connection, _playerObject);
    g_object_unref(_connection);
  }
  if (_owner) g_bus_unown_name(_owner);
}

void MprisService::onBusAcquired(GDBusConnection* connection, const gchar*, gpointer data) {
  auto* self = static_cast<MprisService*>(data);
  static const GDBusInterfaceVTable vtable = {onMethodCall, onGetProperty, nullptr, {}};
  // GDBus only lends the connection to this callback; the extra reference keeps it for later
  // signals and for the destructor.
  self->_connection = G_DBUS_CONNECTION(g_object_ref(connection));
  // Registered now, before the name is ours, so a client that sees the name appear can call the
  // objects at once.
  self->_rootObject = g_dbus_connection_register_object(connection, kPath, introspection()->interfaces[0], &vtable,
                                                        self, nullptr, nullptr);
  self->_playerObject = g_dbus_connection_register_object(connection, kPath, introspection()->interfaces[1], &vtable,
                                                          self, nullptr, nullptr);
}

void MprisService::onNameAcquired(GDBusConnection*, const gchar*, gpointer data) {
  static_cast<MprisService*>(data)->_published = true;
}

void MprisService::onNameLost(GDBusConnection*, const gchar*, gpointer data) {
  // Another player of ours holds the name, or there is no bus: the controls stay with it.
  static_cast<MprisService*>(data)->_published = false;
}

void MprisService::setTrack(Track track) {
  _track = std::move(track);
  notifyChanged();
}

std::string MprisService::playbackStatus() const {
  const auto& s = _player->state();
  // Tested before the pause: a file that has reached its end reads as Stopped even if it is also
  // paused.
  if (!s.loadedPath || s.eofReached) return "Stopped";
  return s.paused ? "Paused" : "Playing";
}

GVariant* MprisService::metadata() const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(kTrackId));
  // A length still unknown is 0 and is left out, as are an empty title and empty art, so the
  // desktop gets no blank entries.
  if (_player->state().duration > 0)
    g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(micros(_player->state().duration)));
  if (!_track.title.empty()) g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(_track.title.c_str()));
  if (_track.artUrl && !_track.artUrl->empty())
    g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(_track.artUrl->c_str()));
  return g_variant_builder_end(&b);
}

// Serves both the bus getter and notifyChanged(). The variant returned is new and floating, and
// whoever receives it takes it over. Null means an unknown name. Any interface other than the root
// is treated as the player's.
GVariant* MprisService::property(const std::string& interface, const std::string& name) const {
  if (interface == kRoot) {
    if (name == "CanQuit" || name == "HasTrackList") return g_variant_new_boolean(FALSE);
    if (name == "CanRaise") return g_variant_new_boolean(bool(_controls.raise));
    if (name == "Identity") return g_variant_new_string("Korvel");
    if (name == "DesktopEntry") return g_variant_new_string("media.korvel.korvel_client");
    if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }
  const auto& s = _player->state();
  if (name == "PlaybackStatus") return g_variant_new_string(playbackStatus().c_str());
  if (name == "Rate") return g_variant_new_double(s.speed);
  // Both limits follow the current speed, so the range offered is a single value and clients have
  // no other rate to choose.
  if (name == "MinimumRate" || name == "MaximumRate") return g_variant_new_double(s.speed);
  if (name == "Metadata") return metadata();
  // The player's 0 to 100 becomes 0.0 to 1.0, so 45 reads as 0.45. Mute reads as 0.0 while the
  // player keeps its level.
  if (name == "Volume") return g_variant_new_double(s.mute ? 0.0 : s.volume / 100.0);
  if (name == "Position") return g_variant_new_int64(micros(s.position));
  if (name == "CanGoNext") return g_variant_new_boolean(bool(_controls.next));
  if (name == "CanGoPrevious") return g_variant_new_boolean(bool(_controls.previous));
  if (name == "CanPlay" || name == "CanPause") return g_variant_new_boolean(s.loadedPath.has_value());
  // Without a known length the desktop has no scale to seek on, so a duration of 0 turns this off.
  if (name == "CanSeek") return g_variant_new_boolean(s.loadedPath.has_value() && s.duration > 0);
  if (name == "CanControl") return g_variant_new_boolean(TRUE);
  return nullptr;
}

GVariant* MprisService::onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                      const gchar* property, GError** error, gpointer data) {
  GVariant* value = static_cast<MprisService*>(data)->property(interface, property);
  // GDBus needs either a value or an error from a getter, so null must not be returned without
  // setting one.
  if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
  return value;
}

// Carries out one call and then answers it. An invocation must be completed exactly once: the two
// branches that return an error leave the function right away, and the others, including those
// that did nothing, run on to the empty reply at the end.
void MprisService::onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                gpointer data) {
  auto* self = static_cast<MprisService*>(data);
  Player& p = *self->_player;
  std::string m = method;
  // Calls the player cannot honour are accepted and do nothing, as the interface asks.
  if (m == "Raise") {
    if (self->_controls.raise) self->_controls.raise();
  } else if (m == "Play") {
    p.play();
  } else if (m == "Pause") {
    p.pause();
  } else if (m == "PlayPause") {
    p.togglePause();
  } else if (m == "Stop") {
    // Stop only pauses: the file stays loaded, and a later Play goes on from the same place.
    p.pause();
  } else if (m == "Next") {
    if (self->_controls.next) self->_controls.next();
  } else if (m == "Previous") {
    if (self->_controls.previous) self->_controls.previous();
  } else if (m == "Seek") {
    gint64 offset = 0;
    g_variant_get(parameters, "(x)", &offset);
    // The offset is signed microseconds. At 4 s, -10000000 gives -6, raised to 0. At 95 s of a 100
    // s file, +10000000 gives 105, which is past the end and moves to the next item instead. While
    // the length is 0 there is no end to pass, so the seek is made.
    double target = std::max(0.0, p.state().position + double(offset) / 1e6);
    if (p.state().duration > 0 && target > p.state().duration) {
      // Past the end: the interface's "next track", which for us is the next episode if any.
      if (self->_controls.next) self->_controls.next();
    } else {
      p.seekTo(target);
      // The change signal does not carry the position, so a client following it by its own clock
      // learns of the jump from here. The value is the target asked for, not a place read back.
      if (self->_connection)
        g_dbus_connection_emit_signal(self->_connection, nullptr, kPath, kPlayer, "Seeked",
                                      g_variant_new("(x)", micros(target)), nullptr);
    }
  } else if (m == "SetPosition") {
    const gchar* track = nullptr;
    gint64 position = 0;
    // The & borrows the string from the parameters, so it is not freed and lives only as long as
    // they do.
    g_variant_get(parameters, "(&ox)", &track, &position);
    double seconds = double(position) / 1e6;
    // A stale track id or a position outside the file is ignored.
    if (g_strcmp0(track, kTrackId) == 0 && position >= 0 && seconds <= p.state().duration) {
      p.seekTo(seconds);
      if (self->_connection)
        g_dbus_connection_emit_signal(self->_connection, nullptr, kPath, kPlayer, "Seeked",
                                      g_variant_new("(x)", position), nullptr);
    }
  } else if (m == "OpenUri") {
    // Opening what another program names is not offered (SupportedUriSchemes is empty).
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED, "OpenUri is not supported");
    return;
  } else if (m != "Quit") {
    // Quit skips this branch and gets the plain empty reply, having done nothing, in line with
    // CanQuit being false.
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No method %s", method);
    return;
  }
  (void)interface;
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

void MprisService::notifyChanged() {
  // Leaves before _lastStatus is touched, so a change that came too early to be sent does not
  // count as sent, and the first one after registration still goes out.
  if (!_connection || !_playerObject) return;
  // The player reports every position step; the desktop only hears of what it shows.
  std::string shown = playbackStatus() + "\n" + std::to_string(micros(_player->state().duration)) + "\n" + _track.title +
                      "\n" + _track.artUrl.value_or("");
  // When only the position moves, say from 10.0 to 10.2 s, status, length, title and art give the
  // same text as before and nothing is sent.
  if (shown == _lastStatus) return;
  _lastStatus = shown;
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", g_variant_new_string(playbackStatus().c_str()));
  g_variant_builder_add(&changed, "{sv}", "Metadata", metadata());
  g_variant_builder_add(&changed, "{sv}", "CanSeek", property(kPlayer, "CanSeek"));
  // The null is an empty list of invalidated names, since the new values travel in the signal
  // itself. g_variant_new() also uses up the builder, so it needs no clearing.
  g_dbus_connection_emit_signal(_connection, nullptr, kPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", kPlayer, &changed, nullptr), nullptr);
}

}  // namespace korvel::player
