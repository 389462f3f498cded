/*
 * Shows one library as a row or a grid, driven by a LibraryListState. The constructor builds the
 * widgets once, creates the state and connects its change signal to refresh(), which decides what
 * is visible in two stages: first the connection, then, inside _inner, the items. Cells are made
 * blank by makeCard() and filled from the state by bindCard(). Scrolling, retry and chip choices
 * go back to the state, whose next signal brings the result to refresh().
 */
#include "app/features/library_list/ui/render_library_list.h"

#include "app/features/library_list/library_layout.h"
#include "app/features/library_list/ui/browse_style.h"
#include "app/features/library_list/ui/stremio_card.h"

namespace korvel {

RenderLibraryList::RenderLibraryList(std::shared_ptr<LibrarySource> source, LibraryRecord library,
                                     std::vector<ConnectionFilterItem> filters, bool isGrid, ImageLoader& images)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _images(images), _isGrid(isGrid) {
  ensureBrowseStyle();
  set_name("RenderLibraryList");

  _connectionSpinner.set_halign(Gtk::ALIGN_FILL);
  _connectionFailure.set_name("library-failure");
  _connectionFailure.get_style_context()->add_class("korvel-library-failure");
  _connectionFailureText.set_justify(Gtk::JUSTIFY_CENTER);
  _connectionFailureText.set_line_wrap(true);
  _connectionFailureText.set_valign(Gtk::ALIGN_CENTER);
  _connectionFailureText.set_vexpand(true);
  _connectionFailure.pack_start(_connectionFailureText, true, true);
  _serviceError.set_name("library-error");
  _serviceError.set_line_wrap(true);
  _serviceError.get_style_context()->add_class("korvel-error-text");
  // Only _inner expands; the other three take their own height. All are shut out of show_all(),
  // because refresh() picks which of them appear.
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&_connectionSpinner, &_connectionFailure, &_serviceError, &_inner}) {
    pack_start(*w, w == &_inner, w == &_inner);
    w->set_no_show_all(true);
  }
  // Shown by hand: refresh() shows only the box around it, and show_all() skips that box.
  _connectionFailureText.show();

  // Failure box of the items.
  _itemsFailure.set_name("items-failure");
  _itemsFailure.get_style_context()->add_class("korvel-items-failure");
  _itemsFailureText.set_justify(Gtk::JUSTIFY_CENTER);
  _itemsFailureText.set_line_wrap(true);
  _retry.set_name("Retry");
  auto* retryBox = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  auto* retryIcon = Gtk::manage(new Gtk::Image());
  retryIcon->set_from_icon_name("view-refresh-symbolic", Gtk::ICON_SIZE_BUTTON);
  retryBox->pack_start(*retryIcon, false, false);
  retryBox->pack_start(*Gtk::manage(new Gtk::Label("Retry")), false, false);
  _retry.add(*retryBox);
  _retry.set_halign(Gtk::ALIGN_CENTER);
  // _state is created further down; the handler reads it only when the button is pressed.
  _retry.signal_clicked().connect([this] { _state->retry(); });
  _itemsFailure.pack_start(_itemsFailureText, false, false);
  _itemsFailure.pack_start(_retry, false, false);
  _itemsFailureText.show();
  _retry.show_all();

  if (isGrid) {
    _title.set_name("library-title");
    _title.set_text(library.title);
    _title.set_xalign(0);
    _title.set_ellipsize(Pango::ELLIPSIZE_END);
    _title.get_style_context()->add_class("korvel-grid-title");
    _titleBar.set_margin_start(6);
    _titleBar.set_margin_top(6);
    _titleBar.pack_end(_title, true, true);
    _inner.pack_start(_titleBar, false, false);
    _titleBar.show_all();
    _filterSlot.set_margin_top(10);
    _filterSlot.set_margin_start(10);
    _filterSlot.set_margin_end(10);
    // The same height as the chip strip, so the grid does not move when the chips replace the
    // placeholder.
    _filterSlot.set_size_request(-1, 36);
    _filterPlaceholder.set_name("filters-placeholder");
    _filterPlaceholder.get_style_context()->add_class("korvel-filter-placeholder");
    _filterPlaceholder.set_size_request(120, 36);
    _filterSlot.pack_start(_filterPlaceholder, false, false);
    _filterPlaceholder.show();
    _inner.pack_start(_filterSlot, false, false);
    _filterSlot.show();
  }
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&_itemsFailure, &_itemsSpinner}) {
    w->set_no_show_all(true);
    _inner.pack_start(*w, false, false);
  }
  _itemsFailure.set_margin_top(isGrid ? 10 : 0);
  _itemsFailure.set_margin_start(isGrid ? 10 : 0);
  _itemsFailure.set_margin_end(isGrid ? 10 : 0);
  if (isGrid) {
    _grid = std::make_unique<VirtualGrid>([this] { return makeCard(); },
                                          [this](Gtk::Widget& w, size_t i) { bindCard(w, i); });
    _grid->set_margin_top(10);
    _grid->set_margin_start(10);
    _grid->set_margin_end(10);
    _inner.pack_start(*_grid, true, true);
    _scroll = _grid->signalScrolled().connect([this] {
      auto adj = _grid->get_vadjustment();
      // The second value is the furthest scroll position: content of 3000 in a page of 800 gives
      // 2200.
      _state->onScroll(adj->get_value(), adj->get_upper() - adj->get_page_size());
    });
  } else {
    _row = std::make_unique<VirtualRow>([this] { return makeCard(); },
                                        [this](Gtk::Widget& w, size_t i) { bindCard(w, i); });
    _inner.pack_start(*_row, false, false);
  }
  cells()->set_no_show_all(true);

  // Comes after the widgets because refresh() needs the cells, and after the title is set because
  // library is moved away here.
  _state = std::make_unique<LibraryListState>(std::move(source), std::move(library), std::move(filters), isGrid);
  _changed = _state->signalChanged().connect([this] { refresh(); });
  _widthWatch = std::make_unique<WindowWidthWatch>(*this, [this](int w) { applyWidth(w); });
  // Gives the cells and boxes a size before the first refresh. _width starts at 0, so the equality
  // test in applyWidth() does not skip this call by itself.
  applyWidth(1280);
  refresh();
}

RenderLibraryList::~RenderLibraryList() {
  // The signals and the width watch call into this object, so they are cut off before its members
  // go.
  _changed.disconnect();
  _scroll.disconnect();
  _widthWatch.reset();
}

// Replaces only the filters given from outside; values picked on the chips reach the state
// separately, through setChosenFilters().
void RenderLibraryList::setFilters(std::vector<ConnectionFilterItem> filters) { _state->setFixedFilters(std::move(filters)); }

std::unique_ptr<Gtk::Widget> RenderLibraryList::makeCard() { return std::make_unique<StremioCard>(_images); }

void RenderLibraryList::bindCard(Gtk::Widget& cell, size_t index) {
  const auto& items = _state->items();
  // An index beyond the loaded items leaves the cell as it is.
  if (index >= items.size()) return;
  // Index 3 in library "abc" gives "3_abc", which keeps cells apart when one item appears twice in
  // a library or in two libraries.
  std::string heroPrefix = std::to_string(index) + "_" + _state->library().id;
  std::string connectionId = _state->service() ? _state->service()->connectionId : _state->library().connection;
  // The cast relies on makeCard() being the source of the cells, as it creates nothing but
  // StremioCard.
  static_cast<StremioCard&>(cell).bind(items[index], heroPrefix, connectionId, _state->library().id);
}

void RenderLibraryList::applyWidth(int width) {
  if (width <= 1 || width == _width) return;
  _width = width;
  _connectionSpinner.setWindowWidth(width);
  _itemsSpinner.setWindowWidth(width);
  int h = getListHeight(width);
  _connectionFailure.set_size_request(-1, h);
  // In a row the failure box takes the height of the cards it stands in for; in a grid it keeps
  // its natural height.
  _itemsFailure.set_size_request(-1, _isGrid ? -1 : h);
  if (_row) _row->setItemSize(getItemWidth(width), h, 0);
  if (_grid) _grid->setLayout(getGridResponsiveColumnCount(width), getGridResponsiveSpacing(width), 1.5);
}

void RenderLibraryList::refresh() {
  const auto& conn = _state->connection();
  auto show = [](Gtk::Widget& w, bool on) {
    if (w.get_visible() != on) w.set_visible(on);
  };
  // The service decides the first stage. Once it exists, a connection that reloads or fails no
  // longer hides the items; until then _inner stays hidden and nothing below runs.
  bool ready = bool(_state->service());
  show(_connectionSpinner, !ready && !_state->serviceError() && conn.loading());
  show(_connectionFailure, !ready && conn.hasError());
  if (conn.hasError()) _connectionFailureText.set_text(_state->connectionFailureText());
  show(_serviceError, bool(_state->serviceError()));
  if (_state->serviceError()) _serviceError.set_text(*_state->serviceError());
  show(_inner, ready);
  if (!ready) return;

  if (_isGrid) {
    const auto& offered = _state->offeredFilters();
    // The chips are created once, from the first offer. Later refreshes keep them, and with them
    // the user's choices.
    if (offered && !_filters) {
      _filters = std::make_unique<InlineFilters>(*offered, [this](std::vector<ConnectionFilterItem> chosen) {
        _state->setChosenFilters(std::move(chosen));
      });
      _filterSlot.remove(_filterPlaceholder);
      _filterSlot.pack_start(*_filters, true, true);
      _filters->show();
    }
  }

  // Null means there is no items query state yet: without items, the spinner, the failure box and
  // the cells then all stay hidden.
  const auto* items = _state->itemsState();
  bool failed = items && items->status == AsyncStatus::Error;
  bool empty = _state->items().empty();
  // Placeholders only while an answer is still to come: a catalog with nothing in it is an empty row.
  bool waiting = items && (items->status == AsyncStatus::Loading || items->fetchingNextPage);
  // The spinner needs an empty list, so fetching a further page leaves the loaded cards in view
  // without it.
  show(_itemsSpinner, waiting && empty && !failed);
  show(_itemsFailure, failed);
  if (failed) _itemsFailureText.set_text(_state->itemsFailureText());
  auto* c = cells();
  // Loaded cards stay visible next to a failure box, for example when a later page fails. An empty
  // list shows the cells only after an answer without failure.
  show(*c, !empty || (items && !waiting && !failed));
  std::string key = _state->itemsKey();
  if (key != _shownKey) {
    // Other filters: the same indices now hold other items, and the view starts at the top.
    _shownKey = key;
    // Dropping to 0 forces the cells to be bound again. If 20 old items gave way to 20 new ones,
    // the count comparison below would find no difference and the old cards would remain.
    c->setCount(0);
    auto adj = _isGrid ? c->get_vadjustment() : c->get_hadjustment();
    adj->set_value(0);
  }
  // Under an unchanged key only the number of items counts: a second page taking the list from 20
  // to 40 sets a new count, while a refresh with the same number leaves the cells alone.
  if (c->count() != _state->items().size()) c->setCount(_state->items().size());
}

}  // namespace korvel
