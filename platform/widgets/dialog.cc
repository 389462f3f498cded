/*
 * Lays out a dialog page as title, content and a row of actions, and pushes such pages onto the
 * page stack found from the opening widget. Buttons added here either run a callback or close the
 * page with a stored result.
 */
#include "platform/widgets/dialog.h"

#include <stdexcept>

namespace korvel {

DialogPage::DialogPage(const std::string& title) {
  set_name(title);
  set_spacing(16);
  _title.set_text(title);
  _title.set_name("dialog-title");
  _title.set_xalign(0);
  _title.get_style_context()->add_class("korvel-dialog-title");
  _actions.set_layout(Gtk::BUTTONBOX_END);
  _actions.set_spacing(8);
  pack_start(_title, false, false);
  pack_start(_content, true, true);
  pack_end(_actions, false, false);
  // An empty title is hidden, so it takes up no room above the content.
  _title.set_visible(!title.empty());
  _content.show();
  _actions.show();
}

Gtk::Button& DialogPage::addAction(const std::string& label, std::function<void()> onClick) {
  auto* button = Gtk::manage(new Gtk::Button(label));
  button->set_name(label);
  button->signal_clicked().connect(std::move(onClick));
  _actions.pack_start(*button, false, false);
  button->show();
  return *button;
}

Gtk::Button& DialogPage::addCloseAction(const std::string& label, std::any result) {
  // The button keeps its own copy of `result` and passes a copy to close().
  return addAction(label, [this, result] { close(result); });
}

void DialogPage::addActionWidget(Gtk::Widget& widget) {
  _actions.pack_start(widget, false, false);
  widget.show();
}

Navigator& dialogNavigatorFor(Gtk::Widget& from, bool root) {
  Navigator* nav = root ? Navigator::rootOf(from) : Navigator::of(from);
  // Thrown before anything is pushed, so callers get either a usable stack or an exception.
  if (!nav) throw std::logic_error("a dialog or sheet was opened from a widget on no page stack");
  return *nav;
}

Page& openDialog(Gtk::Widget& from, std::unique_ptr<Page> dialog, DialogOptions options, PopCallback onClosed) {
  PushOptions push;
  push.presentation = Presentation::Dialog;
  push.barrierDismissible = options.barrierDismissible;
  return dialogNavigatorFor(from, options.useRootNavigator).push(std::move(dialog), push, std::move(onClosed));
}

}  // namespace korvel
