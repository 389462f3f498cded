/*
 * Focuses a mapped widget at once; otherwise waits for its map signal, whose handler disconnects
 * itself before grabbing focus.
 */
#include "platform/widgets/autofocus.h"

#include <memory>

namespace korvel {

void focusWhenShown(Gtk::Widget& widget) {
  if (widget.get_mapped()) {
    widget.grab_focus();
    return;
  }
  auto conn = std::make_shared<sigc::connection>();
  *conn = widget.signal_map().connect([&widget, conn] {
    conn->disconnect();
    widget.grab_focus();
  });
}

}  // namespace korvel
