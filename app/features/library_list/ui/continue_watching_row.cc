/*
 * Keeps a horizontal strip of cards in step with its ContinueWatchingState. A change signal leads
 * to refresh(), which rebuilds the cards from the state and shows the row only if there are some;
 * a window width report leads to applyWidth(), which resizes the existing cards without rebuilding
 * them. Both use _width, so cards built later get the current size.
 */
#include "app/features/library_list/ui/continue_watching_row.h"

#include "app/features/library_list/library_layout.h"
#include "app/features/library_list/ui/browse_style.h"
#include "app/features/library_list/ui/continue_watching_card_view.h"
#include "app/pages/window_width.h"

namespace korvel {

ContinueWatchingRow::ContinueWatchingRow(std::unique_ptr<ContinueWatchingState> state, ImageLoader& images)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _images(images) {
  ensureBrowseStyle();
  set_name("continue-watching");
  _title.set_text("Continue watching");
  _title.set_name("section-title");
  _title.set_xalign(0);
  _title.get_style_context()->add_class("korvel-section-title");
  _title.set_margin_bottom(8);
  _scroller.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  _scroller.add(_cards);
  pack_start(_title, false, false);
  pack_start(_scroller, false, false);
  set_margin_bottom(6);
  _title.show();
  _cards.show();
  _scroller.show();
  // Shown only once there is something to resume.
  set_no_show_all(true);
  hide();
  _changed = _state->signalChanged().connect([this] { refresh(); });
  _widthWatch = std::make_unique<WindowWidthWatch>(*this, [this](int w) { applyWidth(w); });
  refresh();
}

ContinueWatchingRow::~ContinueWatchingRow() {
  // Both callbacks capture this, so they are detached before the members they use are destroyed.
  _changed.disconnect();
  _widthWatch.reset();
}

std::vector<ContinueWatchingCardView*> ContinueWatchingRow::cards() const {
  std::vector<ContinueWatchingCardView*> out;
  for (const auto& c : _shown) out.push_back(c.get());
  return out;
}

void ContinueWatchingRow::refresh() {
  // The row owns the cards through _shown, so they leave the box before clear() destroys them.
  for (auto& c : _shown) _cards.remove(*c);
  _shown.clear();
  for (const auto& card : _state->cards()) {
    auto view = std::make_unique<ContinueWatchingCardView>(card, _images);
    view->setItemSize(getItemWidth(_width), getListHeight(_width));
    _cards.pack_start(*view, false, false);
    view->show();
    _shown.push_back(std::move(view));
  }
  set_visible(!_shown.empty());
}

void ContinueWatchingRow::applyWidth(int width) {
  // A width of 1 is what GTK reports before a real allocation. Until a usable width comes, cards
  // are sized for the initial 1280.
  if (width <= 1 || width == _width) return;
  _width = width;
  for (auto& c : _shown) c->setItemSize(getItemWidth(width), getListHeight(width));
}

}  // namespace korvel
