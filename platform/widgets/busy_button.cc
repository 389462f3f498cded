/*
 * Packs a label and a spinner into one box and swaps which of them is visible as the busy state
 * changes.
 */
#include "platform/widgets/busy_button.h"

namespace korvel {

BusyButton::BusyButton(const std::string& label) {
  set_name(label);
  _label.set_text(label);
  _label.set_name(label + "-label");
  _spinner.set_name("busy-spinner");
  _spinner.set_size_request(16, 16);
  _box.set_halign(Gtk::ALIGN_CENTER);
  _box.pack_start(_label, false, false);
  _box.pack_start(_spinner, false, false);
  // The spinner is not shown here, so a new button starts with its label alone.
  _label.show();
  _box.show();
  add(_box);
}

void BusyButton::setBusy(bool busy) {
  _busy = busy;
  _label.set_visible(!busy);
  _spinner.set_visible(busy);
  if (busy) _spinner.start();
  else _spinner.stop();
  set_sensitive(!busy);
}

}  // namespace korvel
