#pragma once
// Tab order given outright for the children of one container. GTK orders Tab by where children
// sit on screen (their vertical centres); a button floating over a list, or a field whose error
// line lowers its centre, would be visited out of reading order.
#include <gtkmm/container.h>

#include <initializer_list>

namespace korvel {
void setFocusOrder(Gtk::Container& container, std::initializer_list<Gtk::Widget*> children);
}
