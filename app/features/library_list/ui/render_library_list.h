#pragma once
// One library's items: a row of poster cards (home and search tabs) or a full-page grid with
// filter chips and endless paging (its "Show more" page), with the loading placeholders and the
// failure boxes in their places.
#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/features/library_list/library_list_state.h"
#include "app/features/library_list/ui/inline_filters.h"
#include "app/features/library_list/ui/spinner_cards.h"
#include "app/pages/window_width.h"
#include "platform/image/image_loader.h"
#include "platform/widgets/virtual_grid.h"
#include "platform/widgets/virtual_row.h"

namespace korvel {

class StremioCard;

class RenderLibraryList : public Gtk::Box {
 public:
  RenderLibraryList(std::shared_ptr<LibrarySource> source, LibraryRecord library,
                    std::vector<ConnectionFilterItem> filters, bool isGrid,
                    ImageLoader& images = ImageLoader::shared());
  ~RenderLibraryList() override;

  // A new search text for the same library.
  void setFilters(std::vector<ConnectionFilterItem> filters);

  LibraryListState& state() { return *_state; }
  VirtualCells* cells() { return _grid ? static_cast<VirtualCells*>(_grid.get()) : _row.get(); }
  InlineFilters* filters() { return _filters.get(); }
  // The grid's title bar (the library's title), for the page's own buttons.
  Gtk::Box& titleBar() { return _titleBar; }

 private:
  void refresh();
  void applyWidth(int width);
  void showOnly(Gtk::Widget* widget);
  std::unique_ptr<Gtk::Widget> makeCard();
  void bindCard(Gtk::Widget& cell, size_t index);

  std::unique_ptr<LibraryListState> _state;
  ImageLoader& _images;
  bool _isGrid;
  int _width = 0;
  std::string _shownKey;

  // Outer part.
  SpinnerCards _connectionSpinner;
  Gtk::Box _connectionFailure{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _connectionFailureText;
  Gtk::Label _serviceError;
  // Inner part.
  Gtk::Box _inner{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _titleBar{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Label _title;
  Gtk::Box _filterSlot{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box _filterPlaceholder{Gtk::ORIENTATION_HORIZONTAL};
  std::unique_ptr<InlineFilters> _filters;
  Gtk::Box _itemsFailure{Gtk::ORIENTATION_VERTICAL, 10};
  Gtk::Label _itemsFailureText;
  Gtk::Button _retry;
  SpinnerCards _itemsSpinner;
  std::unique_ptr<VirtualGrid> _grid;
  std::unique_ptr<VirtualRow> _row;
  std::unique_ptr<WindowWidthWatch> _widthWatch;
  sigc::connection _changed, _scroll;
};

}  // namespace korvel
