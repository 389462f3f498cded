/*
 * Offers three rows and closes with a list of 1-based pages. The current page and all pages close
 * the sheet straight from the tap; a range first goes through rangeChosen(), which spawns a
 * coroutine around the dialog and closes with its result. If the dialog gives no range, or the
 * sheet is gone by then, nothing is closed.
 */
#include "app/features/assistant/ui/magic_page_selector_bottom_sheet.h"

#include "app/features/doc_viewer/pdf/page_range.h"
#include "app/features/doc_viewer/pdf/ui/page_range_dialog.h"

namespace korvel {
namespace {
Gtk::ListBoxRow* row(const std::string& title, const std::string& subtitle) {
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  auto* t = Gtk::manage(new Gtk::Label(title));
  t->set_xalign(0);
  t->get_style_context()->add_class("korvel-action-title");
  auto* s = Gtk::manage(new Gtk::Label(subtitle));
  s->set_xalign(0);
  box->pack_start(*t, false, false);
  box->pack_start(*s, false, false);
  box->set_margin_start(16);
  box->set_margin_end(16);
  box->set_margin_top(10);
  box->set_margin_bottom(10);
  auto* r = Gtk::manage(new Gtk::ListBoxRow());
  r->set_name(title);
  r->add(*box);
  return r;
}
}  // namespace

MagicPageSelectorBottomSheet::MagicPageSelectorBottomSheet(int currentPage, int pageCount)
    : _current(currentPage), _count(pageCount), _bar("Select 📃", ViewerAppBar::Leading::Close) {
  set_name("MagicPageSelectorBottomSheet");
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  _list.set_selection_mode(Gtk::SELECTION_NONE);
  _list.set_activate_on_single_click(true);
  _list.append(*row("Current Page", "Page " + std::to_string(currentPage)));
  _list.append(*row("Page Range", "Select a range of pages"));
  _list.append(*row("All Pages", "Total " + std::to_string(pageCount) + " pages"));
  _list.signal_row_activated().connect([this](Gtk::ListBoxRow* r) {
    // The cases follow the order of the append() calls above; a row added in between shifts the
    // indexes.
    switch (r->get_index()) {
      case 0: close(std::vector<int>{_current}); break;
      case 1: rangeChosen(); break;
      default: close(allPages(_count)); break;
    }
  });
  pack_start(_bar, false, false);
  pack_start(_list, true, true);
  show_all();
}

void MagicPageSelectorBottomSheet::rangeChosen() {
  // A coroutine lambda keeps its captures in the closure, which is destroyed when this function
  // returns, so everything comes in as parameters, which are copied into the coroutine's frame.
  auto pick = [](MagicPageSelectorBottomSheet* self, Alive::Watch watch, int count) -> Task<void> {
    auto range = co_await showPageRangeDialog(*self, count);
    if (!range || !watch) co_return;  // no range: the sheet stays open
    self->close(pagesInRange(range->first, range->second, count));
  };
  // The sheet stays on its stack while the dialog is up: the dialog sits above it.
  spawn(pick(this, _alive.watch(), _count));
}

}  // namespace korvel
