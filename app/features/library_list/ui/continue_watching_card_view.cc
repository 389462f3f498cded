#include "app/features/library_list/ui/continue_watching_card_view.h"

#include <algorithm>

#include "app/features/library_list/browse_keys.h"
#include "app/routes.h"
#include "platform/http/uri_component.h"

namespace korvel {

ContinueWatchingPoster::ContinueWatchingPoster(const ContinueWatchingCard& card, ImageLoader& images)
    : StremioCard(card.item, "continue", card.connection, card.library, images), _season(card.season) {}

std::string ContinueWatchingPoster::resumeLocation() const {
  std::string location = this->location();
  // Joined with "&", so location() must already carry a query: season "2" adds "&season=2". An
  // empty location stays empty, without a season.
  if (!location.empty() && _season && !_season->empty()) location += "&season=" + encodeUnreserved(*_season);
  return location;
}

void ContinueWatchingPoster::on_clicked() {
  if (!item()) return;
  if (Router* router = routerOf(*this)) router->push(resumeLocation(), *item());
}

ContinueWatchingCardView::ContinueWatchingCardView(const ContinueWatchingCard& card, ImageLoader& images)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4), _poster(card, images) {
  set_name("continue-watching-card");
  _progress.set_name("continue-watching-progress");
  _progress.set_fraction(double(card.progress) / 100.0);
  _progress.set_margin_end(8);
  // The card's own name is read out; the bar adds how far it got.
  if (auto acc = _progress.get_accessible()) acc->set_name(std::to_string(card.progress) + "% watched");
  pack_start(_poster, true, true);
  pack_start(_progress, false, false);
  _poster.show();
  _progress.show();
}

void ContinueWatchingCardView::setItemSize(int width, int height) {
  // No wider than a 2 : 3 poster of that height: a wider card would centre the poster and leave the
  // bar beneath sticking out to one side.
  _poster.set_size_request(std::min(width, height * 2 / 3), height);
}

}  // namespace korvel
