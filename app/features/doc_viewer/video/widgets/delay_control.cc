/*
 * Keeps one delay in seconds that buttons or typed text can change. Both ways go through
 * setValue(), which updates the number and the field, and then tell the callback. A mouse press
 * steps at once and arms a timer held in _repeat; while that is connected, the click handler knows
 * the press has already been counted. Release, leaving the button and destruction end the repeat.
 */
#include "app/features/doc_viewer/video/widgets/delay_control.h"

#include <cmath>

#include "app/features/doc_viewer/video/delay_text.h"

namespace korvel {

DelayControl::DelayControl(const std::string& name, double value, std::function<void(double)> set)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), _set(std::move(set)), _value(value), _label(name) {
  set_name(name);
  _label.set_xalign(0);
  _minus.set_label("\u2212");
  _plus.set_label("+");
  _minus.set_name(name + " earlier");
  _plus.set_name(name + " later");
  _minus.set_tooltip_text("100 ms earlier (hold to repeat)");
  _plus.set_tooltip_text("100 ms later (hold to repeat)");
  _minus.get_accessible()->set_name(name + ": 100 ms earlier");
  _plus.get_accessible()->set_name(name + ": 100 ms later");
  _field.set_name(name + " value");
  _field.get_accessible()->set_name(name);
  _field.set_width_chars(9);
  _field.set_alignment(0.5);
  _field.set_tooltip_text("An exact value, such as +80 s or -250 ms");
  pack_start(_label, true, true);
  pack_start(_minus, false, false);
  pack_start(_field, false, false);
  pack_start(_plus, false, false);
  _field.set_text(formatDelay(_value));
  // A click steps once; held, the step repeats. Keys (Space, Enter) step through "clicked".
  for (auto [button, direction] : {std::pair{&_minus, -1}, std::pair{&_plus, 1}}) {
    int d = direction;
    button->signal_clicked().connect([this, d] {
      if (!_repeat.connected()) step(d);
    });
    button->signal_button_press_event().connect(
        [this, d](GdkEventButton* e) {
          // A double click also brings a GDK_2BUTTON_PRESS event; the type check keeps it from
          // adding a step of its own.
          if (e->button == 1 && e->type == GDK_BUTTON_PRESS) startRepeat(d);
          return false;
        },
        false);
    button->signal_button_release_event().connect(
        [this](GdkEventButton*) {
          // Let "clicked" see the repeat first, so a held button does not step once more.
          auto watch = _alive.watch();
          Glib::signal_idle().connect_once([this, watch] {
            if (watch) stopRepeat();
          });
          return false;
        },
        false);
    button->signal_leave_notify_event().connect([this](GdkEventCrossing*) {
      stopRepeat();
      return false;
    });
  }
  _field.signal_activate().connect([this] { commitField(); });
  _field.signal_focus_out_event().connect([this](GdkEventFocus*) {
    commitField();
    return false;
  });
  show_all();
}

// The idle callback queued on release is not tied to _repeat, so only the watch keeps it off a
// destroyed control.
DelayControl::~DelayControl() {
  _alive.kill();
  _repeat.disconnect();
}

// Does not call _set, so a value can be shown here without being reported back.
void DelayControl::setValue(double seconds) {
  _value = seconds;
  _field.set_text(formatDelay(seconds));
}

void DelayControl::step(int direction) {
  // Rounded to whole milliseconds so that repeated steps do not pile up binary error: 0.2 + 0.1
  // gives 0.3, and 0.25 steps to 0.35.
  double next = std::round((_value + direction * kStep) * 1000) / 1000;
  setValue(next);
  if (_set) _set(next);
}

void DelayControl::startRepeat(int direction) {
  stopRepeat();
  step(direction);
  // Held past 400 ms, it steps every 100 ms.
  auto watch = _alive.watch();
  _repeat = Glib::signal_timeout().connect(
      [this, direction, watch, first = true]() mutable {
        if (!watch) return false;
        if (first) {
          first = false;
          // Takes over from the one-shot timer: a hold of about 750 ms steps at 0, 500, 600 and
          // 700 ms, 0.4 s in all.
          _repeat = Glib::signal_timeout().connect(
              [this, direction, watch] {
                if (!watch) return false;
                step(direction);
                return true;
              },
              100);
          return false;
        }
        return false;
      },
      400);
}

void DelayControl::stopRepeat() { _repeat.disconnect(); }

void DelayControl::commitField() {
  auto parsed = parseDelay(_field.get_text());
  if (!parsed) {
    _field.set_text(formatDelay(_value));  // what cannot be read goes back to the value in force
    return;
  }
  // Enter commits, and losing focus later commits again; an unchanged value only has its text
  // rewritten, without a second call to _set.
  if (std::abs(*parsed - _value) < 1e-9) {
    _field.set_text(formatDelay(_value));
    return;
  }
  setValue(*parsed);
  if (_set) _set(*parsed);
}

}  // namespace korvel
