/*
 * Shows one message at a time in a revealer laid over the content. showMessage starts the timer;
 * when it runs out, expire hides the bar or, while pointer or focus holds it, leaves _expired set,
 * and the leave and focus-out handlers then start a shorter wait. Space reserved at the bottom is
 * kept in a shared block, whose largest height becomes the revealer's margin.
 */
#include "platform/widgets/message_bar.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/widgets/furniture_style.h"

namespace korvel {

// The host owns this and reservations hold it weakly, so one that outlives the host finds nothing
// to release. Heights overlap rather than add up: 56 and 40 give an inset of 56, then 40 once the
// first is released.
struct MessageBarHost::Reservation::Shared {
  std::map<int, int> heights;
  int nextId = 1;
  std::function<void()> changed;
  int inset() const {
    int most = 0;
    for (auto& [id, px] : heights) most = std::max(most, px);
    return most;
  }
};

MessageBarHost::Reservation& MessageBarHost::Reservation::operator=(Reservation&& o) noexcept {
  if (this != &o) {
    // Without this the height held so far would stay in the map, since its id is overwritten
    // below.
    release();
    _host = std::move(o._host);
    _id = o._id;
    o._id = 0;
  }
  return *this;
}

void MessageBarHost::Reservation::release() {
  if (auto host = _host.lock(); host && _id) {
    host->heights.erase(_id);
    if (host->changed) host->changed();
  }
  _host.reset();
  _id = 0;
}

MessageBarHost::Reservation MessageBarHost::reserveBottom(int px) {
  int id = _reserved->nextId++;
  _reserved->heights[id] = px;
  _reserved->changed();
  return Reservation(_reserved, id);
}

int MessageBarHost::bottomInset() const { return _reserved->inset(); }

MessageBarHost::MessageBarHost() : _reserved(std::make_shared<Reservation::Shared>()) {
  _reserved->changed = [this] { _revealer.set_margin_bottom(_reserved->inset()); };
  ensureFurnitureStyle();
  set_name("message-bar-host");
  _bar.set_name("message-bar");
  _bar.get_style_context()->add_class("korvel-message-bar");
  _label.set_name("message-bar-text");
  _label.set_line_wrap(true);
  _label.set_max_width_chars(60);
  _label.set_xalign(0);
  _action.set_name("message-bar-action");
  _action.set_relief(Gtk::RELIEF_NONE);
  _action.signal_clicked().connect([this] {
    // hideMessage clears _onAction, so a copy is kept. Hiding comes first so that a message shown
    // by the action itself is not hidden again.
    auto action = _onAction;
    hideMessage();
    if (action) action();
  });
  _bar.pack_start(_label, true, true);
  _bar.pack_end(_action, false, false);
  _label.show();
  _bar.show();
  _revealer.set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_UP);
  _revealer.set_transition_duration(150);
  _revealer.set_halign(Gtk::ALIGN_CENTER);
  _revealer.set_valign(Gtk::ALIGN_END);
  // Held while the pointer is over it or the focus inside it: the action stays reachable.
  _events.add_events(Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
  _events.signal_enter_notify_event().connect(
      [this](GdkEventCrossing*) {
        _hovered = true;
        return false;
      },
      false);
  _events.signal_leave_notify_event().connect(
      [this](GdkEventCrossing* e) {
        if (e->detail == GDK_NOTIFY_INFERIOR) return false;  // only into the button
        _hovered = false;
        if (_expired && !held()) _timer.start(kLingerMs, [this] { expire(); });
        return false;
      },
      false);
  _action.signal_focus_out_event().connect(
      [this](GdkEventFocus*) {
        // No need to ask held() here: expire asks after the wait, and if the pointer is still over
        // the bar, its leaving starts the next one.
        if (_expired) _timer.start(kLingerMs, [this] { expire(); });
        return false;
      },
      false);
  _events.add(_bar);
  _events.show();
  _revealer.add(_events);
  add_overlay(_revealer);
}

bool MessageBarHost::held() const { return _hovered || _action.has_focus(); }

void MessageBarHost::expire() {
  _expired = true;
  if (held()) return;  // hidden once the pointer or the focus leaves
  hideMessage();
}

void MessageBarHost::showMessage(Message message) {
  auto style = _bar.get_style_context();
  style->remove_class("error");
  style->remove_class("success");
  if (message.kind == MessageKind::Error) style->add_class("error");
  if (message.kind == MessageKind::Success) style->add_class("success");
  _label.set_text(message.text);
  _onAction = message.action;
  _action.set_label(message.actionLabel);
  _action.set_visible(!message.actionLabel.empty());
  _revealer.show();
  _revealer.set_reveal_child(true);
  // Left set from the message being replaced, this would let a passing pointer swap the new
  // message's duration for kLingerMs.
  _expired = false;
  _timer.start(message.durationMs, [this] { expire(); });
}

void MessageBarHost::hideMessage() {
  _timer.cancel();
  _expired = false;
  _onAction = nullptr;
  _revealer.set_reveal_child(false);
  _revealer.hide();
}

MessageBarHost* MessageBarHost::of(Gtk::Widget& widget) {
  // The search starts at the widget itself, so a host passed in finds itself.
  for (Gtk::Widget* w = &widget; w; w = w->get_parent())
    if (auto* host = dynamic_cast<MessageBarHost*>(w)) return host;
  return nullptr;
}

void showMessage(Gtk::Widget& from, Message message) {
  if (auto* host = MessageBarHost::of(from)) {
    host->showMessage(std::move(message));
  } else {
    log("Message (no message bar host): " + message.text);
  }
}

}  // namespace korvel
