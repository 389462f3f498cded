#pragma once
// Modal bottom sheets: a page that rises from the bottom of the nearest page stack over a scrim,
// at most 9/16 of its height unless it may take the full height. Closing hands a result back.
#include <gtkmm.h>

#include <optional>

#include "platform/core/task.h"
#include "platform/router/navigator.h"
#include "platform/widgets/dialog.h"

namespace korvel {

struct SheetOptions {
  bool fullHeight = false;
  bool dismissible = true;  // a click on the scrim closes with no result
  bool useRootNavigator = false;
};

inline PushOptions sheetPushOptions(const SheetOptions& o) {
  PushOptions push;
  push.presentation = Presentation::BottomSheet;
  push.barrierDismissible = o.dismissible;
  push.fullHeight = o.fullHeight;
  return push;
}

inline Page& openBottomSheet(Gtk::Widget& from, std::unique_ptr<Page> sheet, SheetOptions options = {},
                             PopCallback onClosed = {}) {
  return dialogNavigatorFor(from, options.useRootNavigator)
      .push(std::move(sheet), sheetPushOptions(options), std::move(onClosed));
}

template <typename T>
Task<std::optional<T>> showBottomSheet(Gtk::Widget& from, std::unique_ptr<Page> sheet, SheetOptions options = {}) {
  Navigator& nav = dialogNavigatorFor(from, options.useRootNavigator);
  auto task = nav.pushFor<T>(std::move(sheet), sheetPushOptions(options));
  co_return co_await std::move(task);
}

}  // namespace korvel
