#pragma once
// Icon-only buttons: `label` becomes the widget name, the tooltip and the accessible name, so tests
// find the button, pointer users can read what it does and screen readers speak it.
#include <gtkmm/button.h>

#include <string>

namespace korvel {

// Sets `button`'s icon and names; flat (no frame) unless `flat` is false. Returns `button`.
Gtk::Button& makeIconButton(Gtk::Button& button, const std::string& icon, const std::string& label, bool flat = true);

}  // namespace korvel
