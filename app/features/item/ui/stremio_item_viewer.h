#pragma once
// What the item page shows of its item: the header, the pinned bar with the name and "Play", the
// season selector for a series, and the details column. A spinner alone while there is no item.
#include <gtkmm.h>

#include <memory>

#include "app/features/doc_viewer/ui/viewer_app_bar.h"
#include "app/features/item/item_services.h"
#include "app/features/item/stremio_item_state.h"
#include "app/features/item/ui/item_details.h"
#include "app/features/item/ui/item_header.h"
#include "app/features/item/ui/season_selector.h"
#include "platform/widgets/progress_ring.h"

namespace korvel {

class WindowWidthWatch;

class StremioItemViewer : public Gtk::Box {
 public:
  StremioItemViewer(StremioItemState& state, ItemServices services);
  ~StremioItemViewer() override;

  // Follows the state: the item shown, loading, the selector.
  void refresh();
  void play();
  void applyWidth(int width);

  Gtk::Button& playButton() { return _play; }
  ProgressRing& playRing() { return _playRing; }
  ItemHeader& header() { return _header; }
  Gtk::Box& notice() { return _notice; }
  Gtk::Label& noticeText() { return _noticeText; }
  Gtk::Button& noticeRetry() { return _noticeRetry; }
  StremioItemSeasonSelector* selector() { return _selector.get(); }
  bool wide() const { return _wide; }
  int inset() const { return _inset; }

 private:
  void openTrailer(const std::string& ytId);

  StremioItemState& _state;
  ItemServices _services;
  ViewerAppBar _toolbar;
  Gtk::Box _bar{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Label _name;
  Gtk::Button _play;
  Gtk::Box _playContent{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Image _playIcon;
  ProgressRing _playRing{16, 2};
  Gtk::Label _playLabel{"Play"};
  // The add-ons that could not be asked for the item, with Retry.
  Gtk::Box _notice{Gtk::ORIENTATION_HORIZONTAL, 12};
  Gtk::Label _noticeText;
  Gtk::Button _noticeRetry{"Retry"};
  Gtk::Stack _stack;
  Gtk::Spinner _spinner;
  Gtk::ScrolledWindow _scroller;
  Gtk::Box _column{Gtk::ORIENTATION_VERTICAL};
  ItemHeader _header;
  Gtk::Box _selectorSlot{Gtk::ORIENTATION_VERTICAL};
  std::unique_ptr<StremioItemSeasonSelector> _selector;
  ItemDetails _details;
  std::optional<Meta> _shownItem;
  std::unique_ptr<WindowWidthWatch> _widthWatch;
  bool _wide = false;
  int _inset = 16;
  int _width = 0;
};

}  // namespace korvel
