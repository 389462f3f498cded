/*
 * Scrolls, zooms and paints a stack of pages from one offset, _x and _y, held in pixels of the
 * current layout. Drawing drives the loading: on_draw works out the visible tiles, paints those
 * the cache holds, requests the others and cancels renders that are no longer wanted. A finished
 * render goes into the cache and queues another draw, which then finds it. Renders and link reads
 * are coroutines that can finish after the view is gone or shows another document, so they check
 * _alive, and where it matters _doc, after they resume.
 */
#include "platform/pdf/pdf_view.h"

#include <algorithm>
#include <cmath>

#include "platform/widgets/rounded_rect.h"

namespace korvel {
namespace {
// A page 612 points wide is 816 pixels wide at zoom 1.
constexpr double kPointToPixel = 96.0 / 72.0;
constexpr int kVThumbH = 28, kHThumbW = 80, kHThumbH = 22;

}  // namespace

PdfView::PdfView(size_t cacheBytes, unsigned resizeDelayMs)
    : _cache(cacheBytes), _resizeDelayMs(resizeDelayMs) {
  _resizeTimer.bind(_scope.token());
  set_name("PdfView");
  set_can_focus(true);
  set_hexpand(true);
  set_vexpand(true);
  // A drawing area gets no wheel, button or motion events unless it asks for them.
  add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK | Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK |
             Gdk::POINTER_MOTION_MASK);
}

// Signals and watches go dead before anything is cancelled, so a coroutine resumed by the
// cancelling finds its watch dead and leaves the view alone.
PdfView::~PdfView() {
  _sizesConn.disconnect();
  _alive.kill();
  _resizeTimer.cancel();
  _scope.cancel();
}

// Null is accepted and leaves an empty view. Tiles, links and highlights are keyed by page number
// alone, so they must go with the old document, or its page 0 would show up as page 0 of the new
// one.
void PdfView::setDocument(std::shared_ptr<PdfHandle> document) {
  _inflight.clear();
  _cache.clear();
  _links.clear();
  _linksLoading.clear();
  _highlights.clear();
  _sizesConn.disconnect();
  _sizesFilling = false;
  _doc = std::move(document);
  if (_doc) _sizesConn = _doc->signalSizes().connect([this] { onSizesRead(); });
  _x = _y = 0;
  relayout();
  queue_draw();
}

// Rebuilds the page positions but leaves _x and _y as they were, so a caller that keeps its offset
// has to clamp it afterwards.
void PdfView::relayout() {
  std::vector<PdfSize> sizes;
  if (_doc)
    for (int i = 0; i < _doc->pageCount(); ++i) sizes.push_back(_doc->pageSize(i));
  _layout.reset(sizes, zoom() * kPointToPixel);
}

// Sizes read after the layout was first made: what is at the top of the view stays there.
void PdfView::onSizesRead() {
  if (_layout.pageCount() == 0) return relayout();
  int page = _layout.pageAt(_y);
  double into = _y - _layout.pageTop(page);
  relayout();
  // The distance into the page is capped at its new slot. If a page estimated at 1000 pixels turns
  // out to be 600 and the view was 900 into it, the view lands 608 below its top rather than
  // somewhere in a later page.
  _y = std::clamp(_layout.pageTop(page) + std::min(into, _layout.pageHeight(page) + PdfLayout::kMargin), 0.0, maxY());
  _x = std::clamp(_x, 0.0, maxX());
  queue_draw();
  _moved.emit();
}

// Zero when the content fits the view, which pins the offset at 0 and hides the bottom bar.
double PdfView::maxX() const { return std::max(0.0, _layout.contentWidth() - get_allocated_width()); }
double PdfView::maxY() const { return std::max(0.0, _layout.contentHeight() - get_allocated_height()); }

void PdfView::setOffset(double x, double y) {
  x = std::clamp(x, 0.0, maxX());
  y = std::clamp(y, 0.0, maxY());
  // Compared after clamping, so scrolling on against an end neither redraws nor emits _moved.
  if (x == _x && y == _y) return;
  _x = x;
  _y = y;
  queue_draw();
  _moved.emit();
}

void PdfView::scrollBy(double dx, double dy) { setOffset(_x + dx, _y + dy); }

// Falls back to 1 with no pages, so the badge of an empty view reads "1 / 0".
int PdfView::currentPage() const {
  if (!_doc || _layout.pageCount() == 0) return 1;
  return _layout.pageAt(_y + get_allocated_height() / 2.0) + 1;
}

std::string PdfView::pageBadgeText() const {
  return std::to_string(currentPage()) + " / " + std::to_string(_doc ? _doc->pageCount() : 0);
}

void PdfView::goToPage(int page1, std::optional<double> topPoints) {
  if (!_doc || _layout.pageCount() == 0) return;
  int p = std::clamp(page1 - 1, 0, _layout.pageCount() - 1);
  // Taking off the margin leaves a strip of grey above the page. With a page top of 1000 and a
  // scale of 4/3, 72 points down gives 1000 - 8 + 96 = 1088.
  double y = _layout.pageTop(p) - PdfLayout::kMargin + (topPoints ? *topPoints * _layout.scale() : 0);
  setOffset(_x, y);
}

void PdfView::goToDest(const PdfDest& dest) {
  // Destinations count pages from 0, goToPage from 1.
  if (dest.valid()) goToPage(dest.page + 1, dest.top);
}

void PdfView::setZoomIndex(int index) {
  index = std::clamp(index, 0, static_cast<int>(pdfZoomSteps().size()) - 1);
  if (index == _zoomIndex) return;
  double vw = get_allocated_width(), vh = get_allocated_height();
  // The point at the view's centre stays there.
  int page = _layout.pageCount() ? _layout.pageAt(_y + vh / 2) : -1;
  // The vertical anchor is in points below the page top, because margins do not scale with the
  // pages. The horizontal one is a fraction of the content width, and stays at the middle when the
  // content fits the view.
  double fy = 0, fx = 0.5;
  if (page >= 0) fy = (_y + vh / 2 - _layout.pageTop(page)) / _layout.scale();
  if (_layout.contentWidth() > vw) fx = (_x + vw / 2) / _layout.contentWidth();
  _zoomIndex = index;
  // These renders carry the old scale in their keys, so no later draw would ask for them. Tiles
  // already cached at the old scale stay and serve again if the user zooms back before they are
  // evicted.
  for (auto& [key, scope] : _inflight) scope->cancel();
  _inflight.clear();
  relayout();
  double y = page >= 0 ? _layout.pageTop(page) + fy * _layout.scale() - vh / 2 : 0;
  double x = fx * _layout.contentWidth() - vw / 2;
  _x = std::clamp(x, 0.0, maxX());
  _y = std::clamp(y, 0.0, maxY());
  queue_draw();
  _moved.emit();
}

void PdfView::setHighlights(std::vector<PdfHighlight> highlights) {
  _highlights = std::move(highlights);
  queue_draw();
}

// Each axis moves only if the rectangle sticks out of the view along it, and then centres on it.
// Stepping through matches that are already visible therefore leaves the page still.
void PdfView::reveal(int page, const PdfRect& r) {
  if (page < 0 || page >= _layout.pageCount()) return;
  double vw = get_allocated_width(), vh = get_allocated_height();
  double s = _layout.scale();
  double top = _layout.pageTop(page) + r.y1 * s, bottom = _layout.pageTop(page) + r.y2 * s;
  double left = _layout.pageLeft(page, vw) + r.x1 * s, right = _layout.pageLeft(page, vw) + r.x2 * s;
  double x = _x, y = _y;
  if (top < _y || bottom > _y + vh) y = (top + bottom) / 2 - vh / 2;
  if (left < _x || right > _x + vw) x = (left + right) / 2 - vw / 2;
  setOffset(x, y);
}

void PdfView::on_size_allocate(Gtk::Allocation& a) {
  // The base class stores the new size first; maxX() and maxY() below read it.
  Gtk::DrawingArea::on_size_allocate(a);
  int w = a.get_width(), h = a.get_height();
  if (_lastW > 0 && _lastH > 0 && (w != _lastW || h != _lastH) && _layout.pageCount() > 0) {
    // The document point at the old centre is centred again once the size settles.
    double cx = _x + _lastW / 2.0, cy = _y + _lastH / 2.0;
    int page = _layout.pageAt(cy);
    double py = (cy - _layout.pageTop(page)) / _layout.scale();
    // Both coordinates are kept in points from the page's corner, since pageLeft changes with the
    // view's width and has to be worked out again when the timer fires.
    double px = (cx - _layout.pageLeft(page, _lastW)) / _layout.scale();
    _resizeTimer.start(_resizeDelayMs, [this, page, px, py] {
      double vw = get_allocated_width(), vh = get_allocated_height();
      setOffset(_layout.pageLeft(page, vw) + px * _layout.scale() - vw / 2,
                _layout.pageTop(page) + py * _layout.scale() - vh / 2);
    });
  }
  _lastW = w;
  _lastH = h;
  // Clamped at once as well, so draws before the timer fires do not show space beyond the content.
  _x = std::clamp(_x, 0.0, maxX());
  _y = std::clamp(_y, 0.0, maxY());
}

Gdk::Rectangle PdfView::vThumb() const {
  int vw = get_allocated_width(), vh = get_allocated_height();
  double m = maxY();
  // The thumb travels the view's height less its own. In a view 828 high with maxY() at 4000, an
  // offset of 1000 puts it at 800 * 0.25 = 200. It stays at the top when nothing scrolls, because
  // it also carries the page badge.
  int y = m > 0 ? static_cast<int>((vh - kVThumbH) * (_y / m)) : 0;
  return Gdk::Rectangle(vw - _vThumbW, y, _vThumbW, kVThumbH);
}

Gdk::Rectangle PdfView::hThumb() const {
  int vw = get_allocated_width(), vh = get_allocated_height();
  double m = maxX();
  // The empty rectangle means no bar; drawing and hit-testing both check its width.
  if (m <= 0) return Gdk::Rectangle(0, 0, 0, 0);
  int x = static_cast<int>((vw - kHThumbW) * (_x / m));
  return Gdk::Rectangle(x, vh - kHThumbH, kHThumbW, kHThumbH);
}

bool PdfView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double vw = get_allocated_width(), vh = get_allocated_height();
  cr->set_source_rgb(0.5, 0.5, 0.5);
  cr->paint();
  if (!_doc || _layout.pageCount() == 0) return true;
  auto [first, last] = _layout.visiblePages(_y, _y + vh);
  // Pages in view are measured first; their estimate is corrected when the sizes come back.
  if (first <= last) _doc->readSizes(first, last, pdf_priority::visible);
  std::set<PdfTileKey> wanted;
  // A whole number compares exactly as part of a map key; a scale of 4/3 becomes 1333.
  const int zoomKey = static_cast<int>(std::lround(_layout.scale() * 1000));
  for (int p = first; p <= last; ++p) {
    double left = _layout.pageLeft(p, vw) - _x, top = _layout.pageTop(p) - _y;
    // Rounded up so that a last partial pixel still belongs to a tile.
    double w = std::ceil(_layout.pageWidth(p)), h = std::ceil(_layout.pageHeight(p));
    cr->set_source_rgba(0, 0, 0, 0.25);
    cr->rectangle(left + 2, top + 3, w, h);
    cr->fill();
    cr->set_source_rgb(1, 1, 1);
    cr->rectangle(left, top, w, h);
    cr->fill();
    int tilesX = static_cast<int>(std::ceil(w / kTile)), tilesY = static_cast<int>(std::ceil(h / kTile));
    // Rows are counted from the page's top and cut to those in view. With top at -1100 and a view
    // 800 high, rows 2 (1100 / 512) to 3 (1900 / 512) are needed, if the page has that many.
    int ty0 = std::max(0, static_cast<int>(std::floor(-top / kTile)));
    int ty1 = std::min(tilesY - 1, static_cast<int>(std::floor((vh - top) / kTile)));
    int tx0 = std::max(0, static_cast<int>(std::floor(-left / kTile)));
    int tx1 = std::min(tilesX - 1, static_cast<int>(std::floor((vw - left) / kTile)));
    for (int ty = ty0; ty <= ty1; ++ty) {
      for (int tx = tx0; tx <= tx1; ++tx) {
        PdfTileKey key{p, zoomKey, tx, ty};
        // Tiles at the right and bottom edges are cut to the page: on a page 800 wide the second
        // column is 800 - 512 = 288 wide.
        int tw = std::min(kTile, static_cast<int>(w) - tx * kTile), th = std::min(kTile, static_cast<int>(h) - ty * kTile);
        if (tw <= 0 || th <= 0) continue;
        wanted.insert(key);
        if (auto img = _cache.find(key)) {
          // The surface borrows the tile's pixels without copying them, and img keeps them alive
          // through the paint. The cast only suits cairo's signature, as a source is just read.
          auto surface = Cairo::ImageSurface::create(const_cast<unsigned char*>(img->pixels.data()),
                                                     Cairo::FORMAT_ARGB32, img->width, img->height, img->stride);
          cr->set_source(surface, left + tx * kTile, top + ty * kTile);
          cr->paint();
        } else {
          requestTile(key, p, tx * kTile, ty * kTile, tw, th, pdf_priority::visible + (p - first));
        }
      }
    }
    // Links are read once a page has been in view; the second set stops each redraw from starting
    // another read meanwhile.
    if (!_links.count(p) && !_linksLoading.count(p)) spawn(fetchLinks(p));
    double s = _layout.scale();
    for (const auto& hl : _highlights) {
      if (hl.page != p) continue;
      if (hl.current) cr->set_source_rgba(1.0, 0.55, 0.0, 0.45);
      else cr->set_source_rgba(1.0, 0.9, 0.0, 0.4);
      for (const auto& r : hl.rects) cr->rectangle(left + r.x1 * s, top + r.y1 * s, (r.x2 - r.x1) * s, (r.y2 - r.y1) * s);
      cr->fill();
    }
  }
  // Must come after the loop, when wanted holds the tiles of all visible pages; earlier it would
  // cancel renders still needed further down.
  dropOffscreen(wanted);

  // Scroll thumbs.
  auto layout = create_pango_layout(pageBadgeText());
  int tw = 0, th = 0;
  layout->get_pixel_size(tw, th);
  // Set before vThumb() is called, since that reads it, and kept so that presses test the thumb as
  // it was drawn. Text 40 pixels wide gives a thumb of 62.
  _vThumbW = std::max(44, tw + 22);
  auto v = vThumb();
  cr->set_source_rgba(0.13, 0.13, 0.13, 0.85);
  roundedRectPath(cr, v.get_x(), v.get_y(), v.get_width(), v.get_height(), 6);
  cr->fill();
  cr->set_source_rgb(1, 1, 1);
  cr->move_to(v.get_x() + 6, v.get_y() + 3);
  cr->rectangle(v.get_x() + 5, v.get_y() + 8, 3, 12);  // drag grip
  cr->fill();
  // The 12 pixels keep the text clear of the grip, which ends 8 pixels in.
  cr->move_to(v.get_x() + 12 + (v.get_width() - 14 - tw) / 2.0, v.get_y() + (v.get_height() - th) / 2.0);
  layout->show_in_cairo_context(cr);
  auto hb = hThumb();
  if (hb.get_width() > 0) {
    cr->set_source_rgba(0.13, 0.13, 0.13, 0.85);
    roundedRectPath(cr, hb.get_x(), hb.get_y(), hb.get_width(), hb.get_height(), 6);
    cr->fill();
    cr->set_source_rgb(1, 1, 1);
    cr->rectangle(hb.get_x() + 28, hb.get_y() + 9, 24, 3);
    cr->fill();
  }
  if (has_focus()) {
    auto ctx = get_style_context();
    ctx->render_focus(cr, 1, 1, vw - 2, vh - 2);
  }
  return true;
}

void PdfView::requestTile(const PdfTileKey& key, int page, int x, int y, int w, int h, int priority) {
  // Each redraw asks again for tiles that have not arrived.
  if (_inflight.count(key)) return;
  auto scope = std::make_unique<CancelScope>(_scope.token());
  auto token = scope->token();
  // Only compared, never dereferenced. A tile can be dropped and requested again before the first
  // render ends, and that one must not erase the newer entry under the same key.
  CancelScope* mine = scope.get();
  _inflight.emplace(key, std::move(scope));
  // Everything is passed as a parameter and nothing captured: the coroutine keeps copies of its
  // parameters, while captures would die with the lambda when requestTile returns.
  auto job = [](PdfView* self, Alive::Watch watch, std::shared_ptr<PdfHandle> doc, PdfTileKey key, CancelScope* mine,
                int page, double scale, int x, int y, int w, int h, int priority,
                CancelScope::Token token) -> Task<void> {
    std::shared_ptr<const PdfImage> image;
    try {
      image = std::make_shared<PdfImage>(co_await doc->render(page, scale, x, y, w, h, priority, token));
    } catch (const OperationCancelled&) {
    }
    if (!watch) co_return;
    auto it = self->_inflight.find(key);
    if (it != self->_inflight.end() && it->second.get() == mine) self->_inflight.erase(it);
    if (image) {
      self->_cache.put(key, image);
      self->queue_draw();
      // The rest of the sizes are read once the first page is on screen, behind visible work.
      if (!self->_sizesFilling && doc == self->_doc) {
        self->_sizesFilling = true;
        doc->readAllSizes();
      }
    }
  };
  spawn(job(this, _alive.watch(), _doc, key, mine, page, _layout.scale(), x, y, w, h, priority, token));
}

void PdfView::dropOffscreen(const std::set<PdfTileKey>& wanted) {
  for (auto it = _inflight.begin(); it != _inflight.end();) {
    if (wanted.count(it->first)) {
      ++it;
    } else {
      // Cancelled before the erase, which destroys the scope.
      it->second->cancel();
      it = _inflight.erase(it);
    }
  }
}

Task<void> PdfView::fetchLinks(int page) {
  auto watch = _alive.watch();
  // Held locally so the document outlives the await and can be compared with the one shown
  // afterwards.
  auto doc = _doc;
  _linksLoading.insert(page);
  std::vector<PdfLink> links;
  try {
    links = co_await doc->links(page, _scope.token());
  } catch (const OperationCancelled&) {
    co_return;
  }
  // The watch is tested first because _doc belongs to the view. After a change of document the
  // marks are already cleared, and erasing here could remove one set for the new document.
  if (!watch || doc != _doc) co_return;
  _linksLoading.erase(page);
  // An empty list is stored too, so a page without links is not read again.
  _links[page] = std::move(links);
}

void PdfView::tapAt(double x, double y) {
  if (!_doc || _layout.pageCount() == 0) return;
  double cy = y + _y;
  int p = _layout.pageAt(cy);
  double s = _layout.scale();
  // Undoes the placing done in on_draw: adds the offset, takes off the page's corner and divides
  // by the scale, giving points from the page's top left as link areas use.
  double px = (x + _x - _layout.pageLeft(p, get_allocated_width())) / s, py = (cy - _layout.pageTop(p)) / s;
  auto it = _links.find(p);
  if (it == _links.end()) return;
  for (const auto& link : it->second) {
    if (link.area.contains(px, py)) {
      _link.emit(link);
      // Leaves the loop straight after the signal, as a handler may change the document and so
      // clear _links.
      return;
    }
  }
}

bool PdfView::on_scroll_event(GdkEventScroll* e) {
  bool ctrl = e->state & GDK_CONTROL_MASK;
  double dx = 0, dy = 0;
  switch (e->direction) {
    case GDK_SCROLL_UP: dy = -1; break;
    case GDK_SCROLL_DOWN: dy = 1; break;
    case GDK_SCROLL_LEFT: dx = -1; break;
    case GDK_SCROLL_RIGHT: dx = 1; break;
    case GDK_SCROLL_SMOOTH: dx = e->delta_x; dy = e->delta_y; break;
  }
  if (ctrl) {
    // Only the sign counts here, so one event moves one zoom step however large its delta.
    if (dy < 0) zoomIn();
    else if (dy > 0) zoomOut();
    return true;
  }
  scrollBy(dx * 60, dy * 60);
  return true;
}

bool PdfView::on_button_press_event(GdkEventButton* e) {
  grab_focus();
  if (e->button != 1) return false;
  if (e->type == GDK_2BUTTON_PRESS) {
    setZoomIndex(pdfDoubleTapZoom(_zoomIndex));
    return true;
  }
  if (e->type != GDK_BUTTON_PRESS) return true;
  auto v = vThumb(), h = hThumb();
  // Tested first, so the badge wins where the two thumbs meet in the corner.
  if (e->x >= v.get_x() && e->x < v.get_x() + v.get_width() && e->y >= v.get_y() && e->y < v.get_y() + v.get_height()) {
    _drag = Drag::V;
    _dragStart = e->y;
    _dragOffset = v.get_y();
  } else if (h.get_width() > 0 && e->x >= h.get_x() && e->x < h.get_x() + h.get_width() && e->y >= h.get_y()) {
    _drag = Drag::H;
    _dragStart = e->x;
    _dragOffset = h.get_x();
  } else {
    _drag = Drag::None;
  }
  return true;
}

bool PdfView::on_motion_notify_event(GdkEventMotion* e) {
  if (_drag == Drag::V) {
    double track = get_allocated_height() - kVThumbH;
    // Reverses vThumb(). With a track of 800 and maxY() at 4000, a thumb pressed at 200 and
    // dragged 80 down gives 280 / 800 * 4000 = 1400. Measuring from the press keeps the thumb from
    // jumping to the pointer and rounding from adding up.
    if (track > 0) setOffset(_x, (_dragOffset + e->y - _dragStart) / track * maxY());
  } else if (_drag == Drag::H) {
    double track = get_allocated_width() - kHThumbW;
    if (track > 0) setOffset((_dragOffset + e->x - _dragStart) / track * maxX(), _y);
  }
  return _drag != Drag::None;
}

bool PdfView::on_button_release_event(GdkEventButton* e) {
  if (e->button != 1) return false;
  bool dragged = _drag != Drag::None;
  _drag = Drag::None;
  // A press that took hold of a thumb is never a tap, even if the pointer did not move.
  if (!dragged) tapAt(e->x, e->y);
  return true;
}

}  // namespace korvel
