#pragma once
// The "Continue watching" row at the top of the home tab: a card per partly watched item, the
// share watched under each, hidden while there is nothing to resume.
#include <gtkmm.h>

#include <memory>
#include <vector>

#include "app/features/library_list/continue_watching_state.h"
#include "platform/image/image_loader.h"

namespace korvel {

class WindowWidthWatch;
class ContinueWatchingCardView;

class ContinueWatchingRow : public Gtk::Box {
 public:
  ContinueWatchingRow(std::unique_ptr<ContinueWatchingState> state, ImageLoader& images);
  ~ContinueWatchingRow() override;

  ContinueWatchingState& state() { return *_state; }
  std::vector<ContinueWatchingCardView*> cards() const;

 private:
  void refresh();
  void applyWidth(int width);

  std::unique_ptr<ContinueWatchingState> _state;
  ImageLoader& _images;
  Gtk::Label _title;
  Gtk::ScrolledWindow _scroller;
  Gtk::Box _cards{Gtk::ORIENTATION_HORIZONTAL};
  std::vector<std::unique_ptr<ContinueWatchingCardView>> _shown;
  std::unique_ptr<WindowWidthWatch> _widthWatch;
  sigc::connection _changed;
  int _width = 1280;
};

}  // namespace korvel
