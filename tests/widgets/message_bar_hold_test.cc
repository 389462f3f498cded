// A message bar with an action stays while the pointer is over it or its action has the focus,
// and goes a short while after both have left; a message no one holds goes at its time.
#include <gtest/gtest.h>

#include "platform/widgets/message_bar.h"
#include "tests/support/ui_harness.h"

namespace korvel {
namespace {

// The event box around the bar: what the pointer enters and leaves.
Gtk::Widget& pointerTarget(MessageBarHost& host) { return *test::findByName(host, "message-bar")->get_parent(); }

void cross(Gtk::Widget& target, GdkEventType type) {
  GdkEvent* e = gdk_event_new(type);
  e->crossing.window = GDK_WINDOW(g_object_ref(target.get_window()->gobj()));
  e->crossing.detail = GDK_NOTIFY_NONLINEAR;
  e->crossing.mode = GDK_CROSSING_NORMAL;
  gdk_event_set_device(e, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_widget_event(target.gobj(), e);
  gdk_event_free(e);
}

struct MessageHold : ::testing::Test {
  test::TestWindow window{800, 500};
  MessageBarHost host;
  Gtk::Button elsewhere{"Elsewhere"};
  void SetUp() override {
    host.add(elsewhere);
    window.showContent(host);
  }
  static constexpr unsigned kShowMs = 1500;
  // Shown, and risen all the way (a bar still sliding up takes no pointer).
  void show() {
    host.showMessage(Message("Download started", kShowMs, MessageKind::Normal, "View", [] {}));
    test::pumpFor(300);
  }
};

TEST_F(MessageHold, AMessageNoOneHoldsGoesAtItsTime) {
  show();
  EXPECT_TRUE(host.showing());
  ASSERT_TRUE(test::pumpUntil([&] { return !host.showing(); }, 5000));
}

TEST_F(MessageHold, UnderThePointerItStaysUntilThePointerLeaves) {
  show();
  cross(pointerTarget(host), GDK_ENTER_NOTIFY);
  test::pumpFor(kShowMs + 200);  // well past its time
  EXPECT_TRUE(host.showing()) << "went from under the pointer";
  cross(pointerTarget(host), GDK_LEAVE_NOTIFY);
  EXPECT_TRUE(host.showing()) << "a little while is left to reach it again";
  ASSERT_TRUE(test::pumpUntil([&] { return !host.showing(); }, 5000));
}

TEST_F(MessageHold, WithTheFocusOnItsActionItStaysUntilTheFocusMovesOn) {
  show();
  auto* action = test::findAs<Gtk::Button>(host, "message-bar-action", true);
  ASSERT_NE(action, nullptr);
  action->grab_focus();
  ASSERT_TRUE(action->has_focus());
  test::pumpFor(kShowMs + 200);
  EXPECT_TRUE(host.showing()) << "went while its action had the focus";
  elsewhere.grab_focus();
  ASSERT_TRUE(test::pumpUntil([&] { return !host.showing(); }, 5000));
}

}  // namespace
}  // namespace korvel
