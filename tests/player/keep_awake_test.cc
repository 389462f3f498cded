// The display is kept awake while a video plays: the application asks the desktop's session
// manager (a stand-in on a private session bus, answering on a thread of its own as the real one
// answers from its own process) for an idle inhibitor, and lets it go on pause and on close.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "app/features/doc_viewer/video/ui/video_viewer.h"
#include "platform/core/async.h"
#include "platform/router/navigator.h"
#include "tests/player/media_fixture.h"
#include "tests/runner/session_bus.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

using test::pumpUntil;

class SessionManagerStandIn {
 public:
  struct Call {
    std::string method;
    std::string reason;
    guint32 flags = 0;
    guint32 cookie = 0;
  };

  explicit SessionManagerStandIn(const std::string& address) : _address(address) {
    _thread = std::thread([this] { serve(); });
    std::unique_lock lock(_mutex);
    _ready.wait(lock, [this] { return _owned || _failed; });
  }
  ~SessionManagerStandIn() {
    g_main_context_invoke(_context, [](gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); return G_SOURCE_REMOVE; }, _loop);
    _thread.join();
  }
  bool owned() const { return _owned; }
  std::vector<Call> calls() {
    std::lock_guard lock(_mutex);
    return _calls;
  }

 private:
  void serve() {
    _context = g_main_context_new();
    g_main_context_push_thread_default(_context);
    _loop = g_main_loop_new(_context, FALSE);
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        _address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    static const char* xml =
        "<node><interface name='org.gnome.SessionManager'>"
        "<method name='RegisterClient'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='o' direction='out'/></method>"
        "<method name='Inhibit'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='u' direction='out'/></method>"
        "<method name='Uninhibit'><arg type='u' direction='in'/></method>"
        "<method name='IsInhibited'><arg type='u' direction='in'/><arg type='b' direction='out'/></method>"
        "</interface></node>";
    GDBusNodeInfo* info = bus ? g_dbus_node_info_new_for_xml(xml, &error) : nullptr;
    static const GDBusInterfaceVTable vtable = {&SessionManagerStandIn::onCall, nullptr, nullptr, {}};
    if (info) g_dbus_connection_register_object(bus, "/org/gnome/SessionManager", info->interfaces[0], &vtable, this, nullptr, &error);
    GVariant* reply = bus ? g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                        "org.freedesktop.DBus", "RequestName",
                                                        g_variant_new("(su)", "org.gnome.SessionManager", 4u),
                                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error)
                          : nullptr;
    {
      std::lock_guard lock(_mutex);
      _owned = reply != nullptr;
      _failed = !_owned;
    }
    if (reply) g_variant_unref(reply);
    g_clear_error(&error);
    _ready.notify_all();
    g_main_loop_run(_loop);
    if (info) g_dbus_node_info_unref(info);
    if (bus) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_main_loop_unref(_loop);
    g_main_context_pop_thread_default(_context);
    g_main_context_unref(_context);
  }

  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SessionManagerStandIn*>(data);
    std::string name = method;
    std::lock_guard lock(self->_mutex);
    if (name == "RegisterClient") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/org/gnome/SessionManager/Client1"));
    } else if (name == "Inhibit") {
      const gchar *app = nullptr, *reason = nullptr;
      guint32 xid = 0, flags = 0;
      g_variant_get(params, "(&su&su)", &app, &xid, &reason, &flags);
      guint32 cookie = ++self->_nextCookie;
      self->_calls.push_back({name, reason, flags, cookie});
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
    } else if (name == "Uninhibit") {
      guint32 cookie = 0;
      g_variant_get(params, "(u)", &cookie);
      self->_calls.push_back({name, "", 0, cookie});
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    }
  }

  std::string _address;
  std::thread _thread;
  std::mutex _mutex;
  std::condition_variable _ready;
  bool _owned = false, _failed = false;
  GMainContext* _context = nullptr;
  GMainLoop* _loop = nullptr;
  std::vector<Call> _calls;
  guint32 _nextCookie = 0;
};

TEST(KeepAwake, PlayingHoldsAnIdleInhibitorThatPauseAndCloseRelease) {
  runner_test::PrivateSessionBus bus;
  ASSERT_TRUE(bus.error().empty()) << bus.error();
  SessionManagerStandIn manager(bus.address());
  ASSERT_TRUE(manager.owned());
  test::ensureGtk();
  auto app = Gtk::Application::create("org.korvel.KeepAwakeTest", Gio::APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(app->register_application());

  {
    test::TestWindow window(800, 600);
    app->add_window(window);
    Navigator navigator;
    navigator.push(std::make_unique<WidgetPage>(Gtk::manage(new Gtk::Label("Below")), "Below"));
    window.showContent(navigator);
    VideoViewerServices services;
    services.languages = nullptr;
    services.options.player.ao = "null";
    auto* viewer = Gtk::manage(new VideoViewer(std::make_shared<FileSource>("Movie", "tt1", test::testMedia().movie),
                                               std::nullopt, nullptr, std::nullopt, std::nullopt, services));
    navigator.push(std::make_unique<WidgetPage>(viewer, "Viewer"));
    ASSERT_TRUE(pumpUntil([&] { return viewer->inhibiting(); }, 60000));
    auto calls = manager.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "Inhibit");
    EXPECT_EQ(calls[0].reason, "Playing a video");
    EXPECT_EQ(calls[0].flags, guint32(GTK_APPLICATION_INHIBIT_IDLE));

    viewer->state().player().pause();
    ASSERT_TRUE(pumpUntil([&] { return !viewer->inhibiting(); }));
    viewer->state().player().play();
    ASSERT_TRUE(pumpUntil([&] { return viewer->inhibiting(); }));
    navigator.pop();
    ASSERT_TRUE(pumpUntil([&] { return manager.calls().size() == 4; }));
    calls = manager.calls();
    EXPECT_EQ(calls[1].method, "Uninhibit");
    EXPECT_EQ(calls[1].cookie, calls[0].cookie);
    EXPECT_EQ(calls[3].method, "Uninhibit");
    EXPECT_EQ(calls[3].cookie, calls[2].cookie);
    app->remove_window(window);
  }
  EXPECT_TRUE(pumpUntil([] { return player::Player::teardownsInFlight() == 0; }, 10000));
}

}  // namespace
}  // namespace korvel
