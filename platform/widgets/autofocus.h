#pragma once
// "Focused when the page opens": the widget takes the keyboard focus the first time it is mapped
// (or at once, when it already is). Later reappearances leave the focus alone.
#include <gtkmm.h>

namespace korvel {
void focusWhenShown(Gtk::Widget& widget);
}
