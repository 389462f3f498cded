/*
 * Draws a picture fetched through the image loader, and lets drawing drive the loading. When
 * on_draw finds no picture of the current size it calls startLoad, which spawns run; run stores
 * the result and queues another draw, and paintable turns it into a surface that later frames
 * reuse. A set _scope means a load is in flight, and _generation tells a current answer from an
 * outdated one. Sizes passed to the loader are in device pixels, while drawing uses widget
 * coordinates.
 */
#include "platform/widgets/network_image.h"

#include <algorithm>
#include <cmath>

#include "platform/widgets/rounded_rect.h"

namespace korvel {

NetworkImage::NetworkImage(ImageLoader& loader) : _loader(loader) { set_name("network-image"); }

NetworkImage::~NetworkImage() {
  _idle.disconnect();
  cancelLoad();
}

void NetworkImage::setUrl(const std::string& url) {
  // The same address again is ignored, so it does not retry a failed load.
  if (url == _url) return;
  _url = url;
  cancelLoad();
  _pixbuf.reset();
  _surface.clear();
  _surfaceOf.reset();
  _pixbufW = _pixbufH = 0;
  _failed = false;
  // A picture in the memory cache shows at once (a reused grid cell must not flash empty).
  int scale = get_scale_factor();
  // Device pixels: a 100 by 60 widget at scale factor 2 looks for a 200 by 120 picture.
  int w = get_allocated_width() * scale, h = get_allocated_height() * scale;
  if (!_url.empty() && w > 1 && h > 1) {
    if (auto hit = _loader.cached(_url, w, h, _fit)) {
      _pixbuf = hit;
      _pixbufW = w;
      _pixbufH = h;
    }
  }
  queue_draw();
}

void NetworkImage::setFit(ImageFit fit) {
  if (fit == _fit) return;
  _fit = fit;
  _pixbuf.reset();
  scheduleLoad();
}

void NetworkImage::setCornerRadius(double radius) {
  _radius = radius;
  queue_draw();
}

void NetworkImage::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::DrawingArea::on_size_allocate(allocation);
  int scale = get_scale_factor();
  if (allocation.get_width() * scale != _pixbufW || allocation.get_height() * scale != _pixbufH) {
    // A failure counts for one size only, so a new size may ask again. An old picture stays and is
    // drawn zoomed until its replacement arrives.
    _failed = false;
    queue_draw();
  }
}

void NetworkImage::on_unmap() {
  _idle.disconnect();
  cancelLoad();
  Gtk::DrawingArea::on_unmap();
}

void NetworkImage::scheduleLoad() {
  if (_idle.connected()) return;
  // Once per burst of changes, ahead of other idle work: the picture is what the user waits for.
  _idle = Glib::signal_idle().connect(
      [this] {
        startLoad();
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE);
}

void NetworkImage::startLoad() {
  // on_draw also calls this directly, so an idle call still waiting is dropped as no longer
  // needed.
  _idle.disconnect();
  if (_url.empty() || !get_mapped()) return;
  int scale = get_scale_factor();
  int w = get_allocated_width() * scale, h = get_allocated_height() * scale;
  if (w <= 1 || h <= 1) return;
  if ((_pixbuf && w == _pixbufW && h == _pixbufH) || _failed || _scope) return;
  cancelLoad();
  _scope = std::make_unique<CancelScope>();
  // Taken after cancelLoad has raised the counter, so this load's number differs from that of any
  // before it.
  int generation = ++_generation;
  spawn(run(this, _alive.watch(), generation, _url, w, h, _fit, _scope->token()));
}

void NetworkImage::cancelLoad() {
  // Cancelling alone is not enough: a load that has already finished may still be about to resume,
  // and the raised number makes run discard its picture.
  ++_generation;
  _scope.reset();  // cancels
}

// Static, with its arguments held by value, so they survive the wait even if the widget does not.
Task<void> NetworkImage::run(NetworkImage* self, Alive::Watch watch, int generation, std::string url, int w, int h,
                             ImageFit fit, CancelScope::Token token) {
  Glib::RefPtr<Gdk::Pixbuf> pixbuf;
  bool cancelled = false;
  try {
    pixbuf = co_await self->_loader.load(url, w, h, token, fit);
  } catch (const ImageError& e) {
    cancelled = e.cancelled();
  }
  // The watch must be tested first, since self may be gone by now. A different generation means
  // another load or a cancel took over, and _scope is then no longer this load's to reset.
  if (!watch || self->_generation != generation) co_return;
  self->_scope.reset();
  if (cancelled) co_return;
  // An error other than cancellation leaves pixbuf null and so counts as failed, which stops
  // on_draw from asking again on every frame.
  self->_failed = !pixbuf;
  if (pixbuf) {
    self->_pixbuf = pixbuf;
    self->_pixbufW = w;
    self->_pixbufH = h;
    self->queue_draw();
  }
  // Comes last, so handlers see the finished state and may set another address.
  self->_settled.emit(bool(pixbuf));
}

Cairo::RefPtr<Cairo::Surface> NetworkImage::paintable(int width, int height) {
  if (_surface && _surfaceOf == _pixbuf && _surfaceW == width && _surfaceH == height && _surfaceRadius == _radius)
    return _surface;
  int scale = get_scale_factor();
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, width * scale, height * scale);
  // Lets the drawing below use widget coordinates while the surface holds scale times as many
  // pixels each way.
  cairo_surface_set_device_scale(surface->cobj(), scale, scale);
  auto cr = Cairo::Context::create(surface);
  double aw = width, ah = height;
  double pw = _pixbuf->get_width(), ph = _pixbuf->get_height();
  if (_radius > 0) {
    // At most half the shorter side: radius 30 on a 100 by 40 area becomes 20.
    double r = std::min(_radius, std::min(aw, ah) / 2);
    roundedRectPath(cr, 0, 0, aw, ah, r);
    cr->clip();
  }
  // For a 200 by 100 picture in a 100 by 100 area, Cover takes zoom 1 and shifts x by -50, cutting
  // both sides; otherwise zoom is 0.5 and y shifts by 25, leaving bands above and below.
  double zoom = _fit == ImageFit::Cover ? std::max(aw / pw, ah / ph) : std::min(aw / pw, ah / ph);
  cr->translate((aw - pw * zoom) / 2, (ah - ph * zoom) / 2);
  cr->scale(zoom, zoom);
  Gdk::Cairo::set_source_pixbuf(cr, _pixbuf, 0, 0);
  cr->paint();
  surface->flush();
  _surface = surface;
  _surfaceOf = _pixbuf;
  _surfaceW = width;
  _surfaceH = height;
  _surfaceRadius = _radius;
  return _surface;
}

bool NetworkImage::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  int scale = get_scale_factor();
  if (!_url.empty() && !_scope && !_failed &&
      (!_pixbuf || get_allocated_width() * scale != _pixbufW || get_allocated_height() * scale != _pixbufH))
    startLoad();  // at once: idle work waits behind every answer still being read
  if (!_pixbuf) {
    _surface.clear();
    _surfaceOf.reset();
    return false;
  }
  int aw = get_allocated_width(), ah = get_allocated_height();
  if (aw <= 0 || ah <= 0 || _pixbuf->get_width() <= 0 || _pixbuf->get_height() <= 0) return false;
  cr->set_source(paintable(aw, ah), 0, 0);
  cr->paint();
  return false;
}

}  // namespace korvel
