/*
 * A tile first shows the fragments that came with the match, then asks the shared cache for the
 * page's text and redraws itself as the full line with the match marked. Each successful
 * loadText() is paired with one releaseText(): by the destructor if the tile holds the text, or by
 * load() if the tile died while waiting.
 */
#include "app/features/doc_viewer/pdf/ui/search_result_tile.h"

namespace korvel {
namespace {
// Page text may hold markup characters: "a<b" must become "a&lt;b" or Pango would reject the
// label's markup.
std::string esc(const std::string& s) {
  char* e = g_markup_escape_text(s.c_str(), static_cast<gssize>(s.size()));
  std::string out = e;
  g_free(e);
  return out;
}
}  // namespace

SearchResultTile::SearchResultTile(SearchMatch match, std::function<void()> onTap,
                                   std::shared_ptr<PdfPageTextCache> cache, bool current)
    : _match(std::move(match)), _cache(std::move(cache)) {
  set_name("SearchResultTile");
  set_relief(Gtk::RELIEF_NONE);
  set_size_request(-1, kHeight);
  get_style_context()->add_class("korvel-search-tile");
  _label.set_xalign(0);
  _label.set_single_line_mode(true);
  _label.set_ellipsize(Pango::ELLIPSIZE_END);
  add(_label);
  signal_clicked().connect(std::move(onTap));
  setCurrent(current);
  renderText();
  show_all();
  spawn(load());
}

SearchResultTile::~SearchResultTile() {
  _alive.kill();
  if (_held) _cache->releaseText(_match.page);
}

Task<void> SearchResultTile::load() {
  auto watch = _alive.watch();
  // Local copies, because after the wait the tile and its members may no longer exist.
  auto cache = _cache;
  int page = _match.page;
  if (_held) {
    _held = false;
    cache->releaseText(page);
  }
  std::string text;
  try {
    text = co_await cache->loadText(page);
  } catch (const std::exception&) {
    // No reference was gained, so _held stays false and the fragments remain on show.
    co_return;
  }
  // Gone meanwhile: give back the reference this load took, and only that one.
  if (!watch) {
    cache->releaseText(page);
    co_return;
  }
  _held = true;
  _text = std::move(text);
  renderText();
}

void SearchResultTile::renderText() {
  if (!_text) {
    _label.set_text(fragmentsText(_match));
    return;
  }
  MatchLine line = matchLine(*_text, _match);
  _label.set_markup(esc(line.before) + "<span background=\"#ffeb3b\" foreground=\"#000000\">" + esc(line.match) +
                    "</span>" + esc(line.after));
}

void SearchResultTile::setCurrent(bool current) {
  if (current) get_style_context()->add_class("korvel-search-current");
  else get_style_context()->remove_class("korvel-search-current");
}

}  // namespace korvel
