#pragma once
// A bottom sheet that lists choices under a title, the current one marked; picking one closes it
// with that choice's index. Used for the audio, subtitle and speed choices of the player.
#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/alive.h"
#include "platform/router/page.h"

namespace korvel {

struct SheetChoice {
  std::string label;
  bool marked = false;
};

class ChoiceSheet : public Page {
 public:
  // `height` is the card's height (the player asks for 40 % of its window).
  ChoiceSheet(const std::string& title, const std::vector<SheetChoice>& choices, int height);

  // Decides what picking entry `index` does; returning false keeps the sheet open (for a choice
  // that has work to do first). Without one, picking closes the sheet with the index.
  void setActivateHandler(std::function<bool(size_t index)> handler) { _activate = std::move(handler); }
  // One line under the list ("" hides it); `error` draws it as a failure.
  void setStatus(const std::string& text, bool error);
  Alive::Watch watch() const { return _alive.watch(); }
  // More controls under the list (the delays, the subtitle size), owned by the sheet.
  void addExtra(Gtk::Widget& widget);

 private:
  std::function<bool(size_t)> _activate;
  Alive _alive;
  Gtk::Label _status;
  Gtk::Label _title;
  Gtk::ScrolledWindow _scroller;
  Gtk::ListBox _list;
};

// Opens the sheet over `from`'s page stack; `onChosen` hears the index picked (not called when
// the sheet is dismissed). The sheet returned belongs to its page stack: hold its watch().
ChoiceSheet& openChoiceSheet(Gtk::Widget& from, const std::string& title, const std::vector<SheetChoice>& choices,
                     std::function<void(size_t)> onChosen);

}  // namespace korvel
