/*
 * Two sliders choose an ordered pair of pages. Each move runs through changed(), which keeps start
 * at or below end, stores the pair in _range and rewrites the summary, so OK can hand _range to
 * close() without checking it again.
 */
#include "app/features/doc_viewer/pdf/ui/page_range_dialog.h"

#include <cmath>

namespace korvel {

PageRangeDialog::PageRangeDialog(int pageCount)
    : DialogPage("Select Page Range"), _pageCount(std::max(1, pageCount)), _range(1, std::max(1, pageCount)) {
  for (auto* s : {&_start, &_end}) {
    // One page gives no track to slide on: the range stays 1 to 1.
    s->set_range(1, std::max(2, _pageCount));
    s->set_increments(1, 1);
    s->set_digits(0);
    s->set_round_digits(0);
    s->set_value_pos(Gtk::POS_RIGHT);
    s->set_sensitive(_pageCount > 1);
    s->set_size_request(320, -1);
  }
  _start.set_name("range-start");
  _end.set_name("range-end");
  _start.get_accessible()->set_name("First page");
  _end.get_accessible()->set_name("Last page");
  // Set before the handlers are connected, so changed() does not run while the sliders are half
  // set up.
  _start.set_value(_range.first);
  _end.set_value(_range.second);
  _start.signal_value_changed().connect([this] { changed(true); });
  _end.signal_value_changed().connect([this] { changed(false); });
  _summary.set_name("range-summary");
  _summary.set_xalign(0);
  content().pack_start(_start, false, false);
  content().pack_start(_end, false, false);
  content().pack_start(_summary, false, false);
  content().show_all();
  changed(true);
  addCloseAction("Cancel");
  addAction("OK", [this] { close(_range); });
}

void PageRangeDialog::changed(bool startMoved) {
  double a = std::min<double>(_start.get_value(), _pageCount), b = std::min<double>(_end.get_value(), _pageCount);
  // Crossing sliders push each other along: with the end on 4, moving the start to 7 gives 7 to 7.
  // The set_value() calls re-enter changed(), where both values are equal, so it stops there.
  if (a > b) {
    if (startMoved) b = a;
    else a = b;
    _start.set_value(a);
    _end.set_value(b);
  }
  _range = {a, b};
  _summary.set_text("Pages " + std::to_string(std::lround(a)) + " to " + std::to_string(std::lround(b)));
}

Task<std::optional<PageRange>> showPageRangeDialog(Gtk::Widget& from, int pageCount) {
  co_return co_await showDialog<PageRange>(from, std::make_unique<PageRangeDialog>(pageCount));
}

}  // namespace korvel
