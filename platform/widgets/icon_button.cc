/*
 * Dresses a button the caller owns and hands the same reference back, so the call can sit inside a
 * packing expression.
 */
#include "platform/widgets/icon_button.h"

#include <atkmm/object.h>

namespace korvel {

Gtk::Button& makeIconButton(Gtk::Button& button, const std::string& icon, const std::string& label, bool flat) {
  button.set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  button.set_name(label);
  button.set_tooltip_text(label);
  button.get_accessible()->set_name(label);
  // When false, the relief is left as the caller had it.
  if (flat) button.set_relief(Gtk::RELIEF_NONE);
  return button;
}

}  // namespace korvel
