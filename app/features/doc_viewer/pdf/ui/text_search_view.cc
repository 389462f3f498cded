/*
 * Drives a PdfTextSearcher from the field and the arrow buttons and lists what it finds. Each
 * signal from the searcher lands in onReport(), which appends rows for new matches, or starts over
 * when the run number changes, and then lets refreshControls() update progress, counter and
 * buttons. Next and Previous move the searcher first and then scroll the list to its current
 * match.
 */
#include "app/features/doc_viewer/pdf/ui/text_search_view.h"

#include "platform/widgets/autofocus.h"
#include "platform/widgets/icon_button.h"

namespace korvel {

TextSearchView::TextSearchView(PdfTextSearcher& searcher, unsigned scrollMs)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      _searcher(searcher),
      _cache(std::make_shared<PdfPageTextCache>(searcher)),
      _scrollMs(scrollMs) {
  set_name("TextSearchView");
  set_size_request(-1, 420);
  _progress.set_name("search-progress");
  _progressLine.set_size_request(-1, 6);
  _progressLine.pack_start(_progress, false, false);
  _field.set_name("search-field");
  _field.set_placeholder_text("Search");
  _field.set_input_purpose(Gtk::INPUT_PURPOSE_FREE_FORM);
  _field.get_accessible()->set_name("Search");
  _field.set_hexpand(true);
  _field.signal_changed().connect([this] { _searcher.startTextSearch(_field.get_text()); });
  // Enter keeps the focus in the field without selecting its text, so further typing extends the
  // term instead of replacing it.
  _field.signal_activate().connect([this] { _field.grab_focus_without_selecting(); });
  _counter.set_name("search-counter");
  _counter.set_halign(Gtk::ALIGN_END);
  _counter.set_valign(Gtk::ALIGN_CENTER);
  _counter.set_margin_end(10);
  _counter.get_style_context()->add_class("korvel-small");
  // Keeps show_all() from showing an empty counter; refreshControls() decides when it appears.
  _counter.set_no_show_all(true);
  _fieldOverlay.add(_field);
  _fieldOverlay.add_overlay(_counter);
  // Lets clicks on the counter through to the field below it.
  _fieldOverlay.set_overlay_pass_through(_counter, true);
  makeIconButton(_next, "go-down-symbolic", "Next");
  makeIconButton(_previous, "go-up-symbolic", "Previous");
  _next.signal_clicked().connect([this] {
    _searcher.next();
    conditionScrollPosition();
  });
  _previous.signal_clicked().connect([this] {
    _searcher.previous();
    conditionScrollPosition();
  });
  _row.pack_start(_fieldOverlay, true, true);
  _row.pack_start(_next, false, false);
  _row.pack_start(_previous, false, false);
  _row.set_margin_start(8);
  _row.set_margin_end(8);
  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.set_vexpand(true);
  _scroller.add(_list);
  _scroller.set_margin_top(4);
  pack_start(_progressLine, false, false);
  pack_start(_row, false, false);
  pack_start(_scroller, true, true);
  show_all();
  focusWhenShown(_field);
  _listening = _searcher.signalChanged().connect([this] { onReport(); });
  _pulse = Glib::signal_timeout().connect(
      [this] {
        // Pulses only while the page total is unknown; after that refreshControls() sets a real
        // fraction. Returning true keeps the timer going until the destructor disconnects it.
        if (_searcher.searching() && !_searcher.totalPages()) _progress.pulse();
        return true;
      },
      100);
  refreshControls();
}

TextSearchView::~TextSearchView() {
  _listening.disconnect();
  _pulse.disconnect();
  _scrollAnimation.disconnect();
  _tiles.clear();
  _owned.clear();
}

void TextSearchView::onReport() {
  const auto& matches = _searcher.matches();
  // Has to be compared before update() is given the new run number. A new run drops all rows: they
  // leave the list before _owned frees them, and _tiles, which only points at them, is emptied
  // too.
  if (_searcher.runNumber() != _rows.seenRun()) {
    for (auto* child : _list.get_children()) _list.remove(*child);
    _owned.clear();
    _tiles.clear();
    _built = 0;
    _shownCurrent = -1;
  }
  _rows.update(_searcher.runNumber(), matches);
  const auto& entries = _rows.entries();
  // _built counts the entries that already have a widget, so a report adds only the new ones and
  // leaves earlier rows in place.
  for (; _built < entries.size(); ++_built) {
    int e = entries[_built];
    // A negative entry is a page header, so -3 reads "Page 3"; zero or above is an index into the
    // matches.
    if (e < 0) {
      auto* header = new Gtk::Label();
      _owned.emplace_back(header);
      header->set_markup("<b>Page " + std::to_string(-e) + "</b>");
      header->set_name("search-page-header");
      header->set_xalign(0);
      header->set_margin_start(12);
      header->set_size_request(-1, SearchRows::kRowHeight);
      _list.pack_start(*header, false, false);
      header->show();
    } else {
      auto* tile = new SearchResultTile(matches[e], [this, e] { _searcher.goToMatch(e); }, _cache,
                                        e == _searcher.currentIndex());
      _owned.emplace_back(tile);
      _list.pack_start(*tile, false, false);
      _tiles.push_back(tile);
    }
  }
  refreshControls();
}

void TextSearchView::refreshControls() {
  bool searching = _searcher.searching();
  // With 5 of 20 pages searched the bar stands at 0.25. The test for a positive total also avoids
  // dividing by zero.
  if (searching && _searcher.totalPages() && *_searcher.totalPages() > 0)
    _progress.set_fraction(double(_searcher.searchedPages()) / *_searcher.totalPages());
  _progress.set_visible(searching);
  int count = static_cast<int>(_searcher.matches().size());
  int index = _searcher.currentIndex();
  if (count > 0) {
    _counter.set_text(std::to_string(index + 1) + " / " + std::to_string(count));
    _counter.show();
  } else {
    _counter.hide();
  }
  // With matches but no current one, index is -1 and counts as 0, so Next is enabled while
  // Previous is not. With no matches both are off.
  _next.set_sensitive(std::max(index, 0) < count);
  _previous.set_sensitive(index >= 1);
  // Only the tile losing the mark and the one gaining it are touched. Both indexes are checked
  // because either may have no tile.
  if (index != _shownCurrent) {
    if (_shownCurrent >= 0 && _shownCurrent < static_cast<int>(_tiles.size())) _tiles[_shownCurrent]->setCurrent(false);
    if (index >= 0 && index < static_cast<int>(_tiles.size())) _tiles[index]->setCurrent(true);
    _shownCurrent = index;
  }
}

void TextSearchView::conditionScrollPosition() {
  int index = _searcher.currentIndex();
  // matchRows() turns a match index into its row in the list, where the page headers take up rows
  // too.
  if (index < 0 || index >= static_cast<int>(_rows.matchRows().size())) return;
  auto adj = _scroller.get_vadjustment();
  auto target = scrollToShowRow(_rows.matchRows()[index], adj->get_value(), adj->get_page_size());
  if (target) {
    // Stops a scroll still under way, so two timers never pull at the same adjustment.
    _scrollAnimation.disconnect();
    if (_scrollMs == 0) {
      adj->set_value(*target);
    } else {
      // Decelerating: fast at first, settling on the row.
      double from = adj->get_value(), to = *target;
      auto start = g_get_monotonic_time();
      unsigned ms = _scrollMs;
      _scrollAnimation = Glib::signal_timeout().connect(
          [adj, from, to, start, ms] {
            // The clock counts microseconds, hence the factor of 1000. Halfway through 300 ms, t
            // is 0.5 and eased is 1 - 0.125 = 0.875, so most of the distance is already covered.
            // At t = 1 the value is exactly the target and the timer ends.
            double t = std::min(1.0, double(g_get_monotonic_time() - start) / (ms * 1000.0));
            double eased = 1 - (1 - t) * (1 - t) * (1 - t);
            adj->set_value(from + (to - from) * eased);
            return t < 1.0;
          },
          16);
    }
  }
  refreshControls();
}

}  // namespace korvel
