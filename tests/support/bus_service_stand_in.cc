/*
 * Serves one D-Bus object under a name on the bus at a given address and passes its method calls
 * to the caller's handler. All bus work runs on a thread of its own; the constructor returns once
 * that thread has settled whether the name was obtained. The handler runs on that thread as well,
 * so state it shares with a test needs its own locking.
 */
#include "tests/support/bus_service_stand_in.h"

namespace korvel::test {

BusServiceStandIn::BusServiceStandIn(std::string address, std::string name, std::string objectPath,
                                     std::string introspectionXml, Handler handler)
    : _address(std::move(address)),
      _name(std::move(name)),
      _path(std::move(objectPath)),
      _xml(std::move(introspectionXml)),
      _handler(std::move(handler)) {
  _context = g_main_context_new();
  _loop = g_main_loop_new(_context, FALSE);
  _thread = std::thread([this] { serve(); });
  std::unique_lock lock(_mutex);
  // The condition also covers a thread that settled before this wait began.
  _ready.wait(lock, [this] { return _settled; });
}

BusServiceStandIn::~BusServiceStandIn() {
  g_main_context_invoke(
      _context,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      _loop);
  // Joined before the unrefs, as serve uses the loop and the context until it returns.
  _thread.join();
  g_main_loop_unref(_loop);
  g_main_context_unref(_context);
}

void BusServiceStandIn::serve() {
  // GDBus delivers an object's calls to the context that is the thread default when it is
  // registered, so this must come first.
  g_main_context_push_thread_default(_context);
  GError* error = nullptr;
  GDBusNodeInfo* info = nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      _address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (bus) info = g_dbus_node_info_new_for_xml(_xml.c_str(), &error);
  static const GDBusInterfaceVTable vtable = {&BusServiceStandIn::onCall, nullptr, nullptr, {}};
  // Stops at the first step that fails. XML without an interface fails without setting error,
  // which the message below allows for.
  bool registered = info && info->interfaces && info->interfaces[0] &&
                    g_dbus_connection_register_object(bus, _path.c_str(), info->interfaces[0], &vtable, this, nullptr,
                                                      &error) != 0;
  guint32 answer = 0;
  if (registered) {
    // 4: do not queue behind an owner that is already there.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", _name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (reply) {
      g_variant_get(reply, "(u)", &answer);
      g_variant_unref(reply);
    }
  }
  {
    std::lock_guard lock(_mutex);
    // With queueing off, a name already taken is answered with 3 and not 1.
    _owned = answer == 1;  // the primary owner
    if (!_owned)
      _error = error ? error->message
               : !registered ? "the interface could not be served at " + _path
                             : _name + " is owned by someone else";
    _settled = true;
  }
  g_clear_error(&error);
  _ready.notify_all();
  // Without the name the loop is skipped, and the thread cleans up and ends by itself.
  if (_owned) g_main_loop_run(_loop);
  if (info) g_dbus_node_info_unref(info);
  if (bus) {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  g_main_context_pop_thread_default(_context);
}

void BusServiceStandIn::onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
  static_cast<BusServiceStandIn*>(self)->_handler(method, params, invocation);
}

}  // namespace korvel::test
