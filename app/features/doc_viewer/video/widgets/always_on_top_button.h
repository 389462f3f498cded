#pragma once
// The pin that keeps the window above all others (and on every workspace, without its title bar),
// through the window-manager channel. It shows the window's real state when it is made.
#include <gtkmm.h>

#include "platform/core/alive.h"
#include "platform/embed/method_channel.h"

namespace korvel {

class AlwaysOnTopButton : public Gtk::Button {
 public:
  explicit AlwaysOnTopButton(embed::MethodChannel* windowManager);
  bool onTop() const { return _onTop; }

 private:
  void showState();
  Task<void> toggle();

  embed::MethodChannel* _windowManager;
  Gtk::Image _icon;
  bool _onTop = false;
  bool _busy = false;
  Alive _alive;
};

}  // namespace korvel
