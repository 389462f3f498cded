#pragma once
// One delay of the player (subtitles or sound): a label, a "−" and a "+" button that step it by
// 100 ms and repeat while held, and a field for an exact value ("+80 s").
#include <gtkmm.h>

#include <functional>
#include <string>

#include "platform/core/alive.h"

namespace korvel {

class DelayControl : public Gtk::Box {
 public:
  // `name` reads "Subtitle delay" or "Audio delay"; `set` is told every new value (seconds).
  DelayControl(const std::string& name, double value, std::function<void(double)> set);
  ~DelayControl() override;

  void setValue(double seconds);
  double value() const { return _value; }
  Gtk::Button& earlier() { return _minus; }
  Gtk::Button& later() { return _plus; }
  Gtk::Entry& field() { return _field; }

  static constexpr double kStep = 0.1;

 private:
  void step(int direction);
  void startRepeat(int direction);
  void stopRepeat();
  void commitField();

  std::function<void(double)> _set;
  double _value = 0;
  Gtk::Label _label;
  Gtk::Button _minus, _plus;
  Gtk::Entry _field;
  sigc::connection _repeat;
  Alive _alive;
};

}  // namespace korvel
