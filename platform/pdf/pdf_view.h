#pragma once
// Shows an open document: pages stacked on grey with margins and shadows, only the visible ones
// drawn, as tiles rendered on the document's worker and kept in a bounded cache; zoom steps,
// search highlights, link hit-testing and two scroll thumbs (a page badge on the right edge and a
// bar on the bottom edge).
#include <gtkmm.h>

#include <map>
#include <memory>
#include <set>

#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/timer.h"
#include "platform/pdf/pdf_handle.h"
#include "platform/pdf/pdf_layout.h"
#include "platform/pdf/pdf_render_cache.h"

namespace korvel {

struct PdfHighlight {
  int page = 0;
  std::vector<PdfRect> rects;  // points
  bool current = false;
};

class PdfView : public Gtk::DrawingArea {
 public:
  static constexpr int kTile = 512;
  static constexpr size_t kDefaultCacheBytes = 96u << 20;
  explicit PdfView(size_t cacheBytes = kDefaultCacheBytes, unsigned resizeDelayMs = 200);
  ~PdfView() override;

  void setDocument(std::shared_ptr<PdfHandle> document);
  const std::shared_ptr<PdfHandle>& document() const { return _doc; }

  double zoom() const { return pdfZoomSteps()[_zoomIndex]; }
  int zoomIndex() const { return _zoomIndex; }
  void setZoomIndex(int index);
  void zoomIn() { setZoomIndex(pdfZoomIn(_zoomIndex)); }
  void zoomOut() { setZoomIndex(pdfZoomOut(_zoomIndex)); }

  // 1-based, the page at the view's vertical centre.
  int currentPage() const;
  // What the page badge reads: "12 / 340".
  std::string pageBadgeText() const;
  void goToPage(int page1, std::optional<double> topPoints = std::nullopt);
  void goToDest(const PdfDest& dest);
  void scrollBy(double dx, double dy);
  void pageUp() { scrollBy(0, -get_allocated_height() * 0.9); }
  void pageDown() { scrollBy(0, get_allocated_height() * 0.9); }
  void home() { setOffset(_x, 0); }
  void end() { setOffset(_x, _layout.contentHeight()); }
  double offsetX() const { return _x; }
  double offsetY() const { return _y; }

  void setHighlights(std::vector<PdfHighlight> highlights);
  // Scrolls so a highlight rectangle on `page` (0-based) is in view.
  void reveal(int page, const PdfRect& rect);

  // A tap on a link (in-document, web or other); the owner decides what follows.
  sigc::signal<void(PdfLink)>& signalLink() { return _link; }
  sigc::signal<void()>& signalMoved() { return _moved; }

  const PdfRenderCache& cache() const { return _cache; }
  // Tiles waiting for or being rendered.
  size_t rendersOut() const { return _inflight.size(); }
  const PdfLayout& layout() const { return _layout; }
  bool linksLoaded(int page) const { return _links.count(page) != 0; }
  // A tap at view coordinates, as a click does.
  void tapAt(double x, double y);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& a) override;
  bool on_scroll_event(GdkEventScroll* e) override;
  bool on_button_press_event(GdkEventButton* e) override;
  bool on_button_release_event(GdkEventButton* e) override;
  bool on_motion_notify_event(GdkEventMotion* e) override;

 private:
  void relayout();
  void onSizesRead();
  void setOffset(double x, double y);
  double maxX() const;
  double maxY() const;
  void requestTile(const PdfTileKey& key, int page, int x, int y, int w, int h, int priority);
  void dropOffscreen(const std::set<PdfTileKey>& wanted);
  Task<void> fetchLinks(int page);
  Gdk::Rectangle vThumb() const;
  Gdk::Rectangle hThumb() const;

  std::shared_ptr<PdfHandle> _doc;
  PdfLayout _layout;
  PdfRenderCache _cache;
  int _zoomIndex = 2;
  double _x = 0, _y = 0;
  int _lastW = 0, _lastH = 0;
  int _vThumbW = 44;           // widens to the badge's text
  bool _sizesFilling = false;  // the background read of every page size has started
  sigc::connection _sizesConn;
  unsigned _resizeDelayMs;
  Timer _resizeTimer;
  std::map<PdfTileKey, std::unique_ptr<CancelScope>> _inflight;
  std::map<int, std::vector<PdfLink>> _links;
  std::set<int> _linksLoading;
  std::vector<PdfHighlight> _highlights;
  enum class Drag { None, V, H } _drag = Drag::None;
  double _dragStart = 0, _dragOffset = 0;
  sigc::signal<void(PdfLink)> _link;
  sigc::signal<void()> _moved;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
