#pragma once
// Modal dialogs: a titled card over a scrim on a page stack (the root one unless told otherwise).
// Closing hands a result back to the opener.
#include <gtkmm.h>

#include <any>
#include <optional>
#include <string>

#include "platform/core/task.h"
#include "platform/router/navigator.h"
#include "platform/router/page.h"

namespace korvel {

class DialogPage : public Page {
 public:
  explicit DialogPage(const std::string& title);

  Gtk::Box& content() { return _content; }
  // A button in the actions row (named after its label) that runs `onClick`.
  Gtk::Button& addAction(const std::string& label, std::function<void()> onClick);
  // A button that closes the dialog with `result` (empty: no result).
  Gtk::Button& addCloseAction(const std::string& label, std::any result = {});
  // A widget of the caller's own (for example a BusyButton) after the actions so far.
  void addActionWidget(Gtk::Widget& widget);
  void setContentWidth(int width) { _content.set_size_request(width, -1); }

 private:
  Gtk::Label _title;
  Gtk::Box _content{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::ButtonBox _actions{Gtk::ORIENTATION_HORIZONTAL};
};

struct DialogOptions {
  bool barrierDismissible = true;  // a click outside closes with no result
  bool useRootNavigator = true;
};

// Opens `dialog` from `from`'s stack; `onClosed` hears the result. Throws std::logic_error when
// `from` is on no page stack.
Page& openDialog(Gtk::Widget& from, std::unique_ptr<Page> dialog, DialogOptions options = {},
                 PopCallback onClosed = {});

template <typename T>
Task<std::optional<T>> showDialog(Gtk::Widget& from, std::unique_ptr<Page> dialog, DialogOptions options = {});

Navigator& dialogNavigatorFor(Gtk::Widget& from, bool root);

template <typename T>
Task<std::optional<T>> showDialog(Gtk::Widget& from, std::unique_ptr<Page> dialog, DialogOptions options) {
  PushOptions push;
  push.presentation = Presentation::Dialog;
  push.barrierDismissible = options.barrierDismissible;
  Navigator& nav = dialogNavigatorFor(from, options.useRootNavigator);
  auto task = nav.pushFor<T>(std::move(dialog), push);
  co_return co_await std::move(task);
}

}  // namespace korvel
