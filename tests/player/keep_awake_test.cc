// The display is kept awake while a video plays: the application asks the desktop's session
// manager (a stand-in on a private session bus, answering on a thread of its own as the real one
// answers from its own process) for an idle inhibitor, and lets it go on pause and on close.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <mutex>

#include "app/features/doc_viewer/video/ui/video_viewer.h"
#include "platform/core/async.h"
#include "platform/router/navigator.h"
#include "tests/player/media_fixture.h"
#include "tests/runner/session_bus.h"
#include "tests/support/bus_service_stand_in.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

using test::pumpUntil;

// The desktop's session manager: hands out inhibitor cookies and records who asked and let go.
class SessionManagerStandIn {
 public:
  // One record per Inhibit or Uninhibit, in the order they arrive. An Uninhibit leaves reason
  // empty and flags 0, so the cookie is what ties it to its Inhibit.
  struct Call {
    std::string method;
    std::string reason;
    guint32 flags = 0;
    guint32 cookie = 0;
  };

  explicit SessionManagerStandIn(const std::string& address)
      : _service(address, "org.gnome.SessionManager", "/org/gnome/SessionManager",
                 "<node><interface name='org.gnome.SessionManager'>"
                 "<method name='RegisterClient'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                 "<arg type='o' direction='out'/></method>"
                 "<method name='Inhibit'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
                 "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='u' direction='out'/></method>"
                 "<method name='Uninhibit'><arg type='u' direction='in'/></method>"
                 "<method name='IsInhibited'><arg type='u' direction='in'/><arg type='b' direction='out'/></method>"
                 "</interface></node>",
                 [this](const std::string& method, GVariant* params, GDBusMethodInvocation* invocation) {
                   answer(method, params, invocation);
                 }) {}
  bool owned() const { return _service.owned(); }
  const std::string& error() const { return _service.error(); }
  // Hands out a copy made under the lock, since answer() may append from the service's thread at
  // the same moment. The copy does not grow, so a test must call this again to see later calls.
  std::vector<Call> calls() {
    std::lock_guard lock(_mutex);
    return _calls;
  }

 private:
  // Runs on the service's thread. Each branch has to reply to the invocation, otherwise the caller
  // waits until its D-Bus call times out.
  void answer(const std::string& name, GVariant* params, GDBusMethodInvocation* invocation) {
    std::lock_guard lock(_mutex);
    if (name == "RegisterClient") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/org/gnome/SessionManager/Client1"));
    } else if (name == "Inhibit") {
      const gchar *app = nullptr, *reason = nullptr;
      guint32 xid = 0, flags = 0;
      // The & in the format borrows the strings from params instead of copying them, so they must
      // not be freed and hold only while params lives. Storing the reason in a Call makes the copy
      // that outlasts it.
      g_variant_get(params, "(&su&su)", &app, &xid, &reason, &flags);
      // Incremented before use, so the cookies run 1, 2, 3 and a 0 is never handed out.
      guint32 cookie = ++_nextCookie;
      _calls.push_back({name, reason, flags, cookie});
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
    } else if (name == "Uninhibit") {
      guint32 cookie = 0;
      g_variant_get(params, "(u)", &cookie);
      _calls.push_back({name, "", 0, cookie});
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
      // A plain boolean suits IsInhibited, the one declared method left for this branch. A method
      // added to the XML with another return type needs a branch of its own above.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    }
  }

  std::mutex _mutex;
  std::vector<Call> _calls;
  guint32 _nextCookie = 0;
  // Last: its thread stops before what it writes to goes.
  test::BusServiceStandIn _service;
};

TEST(KeepAwake, PlayingHoldsAnIdleInhibitorThatPauseAndCloseRelease) {
  runner_test::PrivateSessionBus bus;
  ASSERT_TRUE(bus.error().empty()) << bus.error();
  SessionManagerStandIn manager(bus.address());
  ASSERT_TRUE(manager.owned()) << manager.error();
  test::ensureGtk();
  auto app = Gtk::Application::create("org.korvel.KeepAwakeTest", Gio::APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(app->register_application());

  {
    // The inner block destroys the navigator and the window before the wait for player teardowns
    // below it.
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
    // The idle flag alone is expected: playing must not also block logout, user switching or
    // suspend.
    EXPECT_EQ(calls[0].flags, guint32(GTK_APPLICATION_INHIBIT_IDLE));

    viewer->state().player().pause();
    ASSERT_TRUE(pumpUntil([&] { return !viewer->inhibiting(); }));
    viewer->state().player().play();
    ASSERT_TRUE(pumpUntil([&] { return viewer->inhibiting(); }));
    navigator.pop();
    // Four calls are expected by now: Inhibit on play, Uninhibit on pause, Inhibit on play again,
    // Uninhibit on close. The wait watches the manager's record and not the viewer, which may be
    // gone once its page is popped.
    ASSERT_TRUE(pumpUntil([&] { return manager.calls().size() == 4; }));
    calls = manager.calls();
    EXPECT_EQ(calls[1].method, "Uninhibit");
    // A release must carry the cookie of the request just before it: call 1 pairs with call 0, and
    // call 3 with call 2.
    EXPECT_EQ(calls[1].cookie, calls[0].cookie);
    EXPECT_EQ(calls[3].method, "Uninhibit");
    EXPECT_EQ(calls[3].cookie, calls[2].cookie);
    app->remove_window(window);
  }
  EXPECT_TRUE(pumpUntil([] { return player::Player::teardownsInFlight() == 0; }, 10000));
}

}  // namespace
}  // namespace korvel
