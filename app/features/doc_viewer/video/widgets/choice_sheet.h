#pragma once
// A bottom sheet that lists choices under a title, the current one marked; picking one closes it
// with that choice's index. Used for the audio, subtitle and speed choices of the player.
#include <gtkmm.h>

#include <string>
#include <vector>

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

 private:
  Gtk::Label _title;
  Gtk::ScrolledWindow _scroller;
  Gtk::ListBox _list;
};

// Opens the sheet over `from`'s page stack; `onChosen` hears the index picked (not called when
// the sheet is dismissed).
void openChoiceSheet(Gtk::Widget& from, const std::string& title, const std::vector<SheetChoice>& choices,
                     std::function<void(size_t)> onChosen);

}  // namespace korvel
