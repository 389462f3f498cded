/*
 * Keeps a picture's scale and top-left offset, changes them from mouse, touch and keys, and paints
 * with them. Zooming goes through setScaleAt, which limits the scale and holds one image point
 * still; panning goes through panBy. Both finish in clampOffset, which has the last word on
 * position. While _fitted is set, each resize recomputes the scale; setScaleAt clears the flag and
 * fit sets it again.
 */
#include "platform/widgets/pan_zoom_view.h"

#include <algorithm>
#include <cmath>

namespace korvel {
namespace {
constexpr double kMaxScale = 16;
// A factor, not an amount, so one step in and one step out cancel, unless a scale limit cuts one
// short.
constexpr double kWheelStep = 1.15;
constexpr double kKeyPan = 48;
}  // namespace

PanZoomView::PanZoomView() {
  set_name("pan-zoom-view");
  set_can_focus(true);
  set_hexpand(true);
  set_vexpand(true);
  // A drawing area receives no such input unless it asks for it, and key presses also need the
  // focus allowed above.
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::SCROLL_MASK |
             Gdk::SMOOTH_SCROLL_MASK | Gdk::KEY_PRESS_MASK | Gdk::TOUCH_MASK);
  _pinch = Gtk::GestureZoom::create(*this);
  // The gesture reports its factor relative to where the pinch began. From scale 2, factors 1.1
  // and then 1.2 must give 2.2 and 2.4; multiplying the running scale would give 2.64.
  _pinch->signal_begin().connect([this](GdkEventSequence*) { _pinchStartScale = _scale; });
  _pinch->signal_scale_changed().connect([this](double delta) {
    // The view's centre serves when the gesture has no point to report.
    double cx = get_allocated_width() / 2.0, cy = get_allocated_height() / 2.0;
    _pinch->get_bounding_box_center(cx, cy);
    setScaleAt(_pinchStartScale * delta, cx, cy);
  });
}

// A new picture discards the earlier zoom and position. Null is accepted and leaves nothing
// painted.
void PanZoomView::setPixbuf(Glib::RefPtr<Gdk::Pixbuf> pixbuf) {
  _pixbuf = std::move(pixbuf);
  fit();
}

double PanZoomView::fitScale() const {
  if (!_pixbuf) return 1;
  // At least 1, so a view without a size still yields a scale above zero, which setScaleAt divides
  // by. An 800 by 600 view fits a 1600 by 900 picture at 0.5 and enlarges a 400 by 300 one to 2.
  double w = std::max(1, get_allocated_width()), h = std::max(1, get_allocated_height());
  return std::min(w / _pixbuf->get_width(), h / _pixbuf->get_height());
}

void PanZoomView::fit() {
  _fitted = true;
  _scale = fitScale();
  clampOffset();
  queue_draw();
}

void PanZoomView::actualSizeAt(double x, double y) { setScaleAt(1.0, x, y); }

void PanZoomView::zoomAt(double factor, double x, double y) { setScaleAt(_scale * factor, x, y); }

void PanZoomView::zoomIn() { zoomAt(kWheelStep, get_allocated_width() / 2.0, get_allocated_height() / 2.0); }

void PanZoomView::zoomOut() { zoomAt(1 / kWheelStep, get_allocated_width() / 2.0, get_allocated_height() / 2.0); }

void PanZoomView::setScaleAt(double scale, double x, double y) {
  if (!_pixbuf) return;
  // A quarter of the fitted scale, or of 100 % if that is smaller: fitted at 0.5 the limit is
  // 0.125, fitted at 2 it is 0.25.
  double lowest = std::min(fitScale(), 1.0) / 4;
  scale = std::clamp(scale, lowest, kMaxScale);
  // The image point under (x, y) stays under it.
  double ix = (x - _x) / _scale, iy = (y - _y) / _scale;
  // Only now, since ix and iy had to be worked out with the old scale. Going from 1 to 2 at x =
  // 100 with _x = 0 gives ix = 100 and _x = -100, which puts that point at 100 again.
  _scale = scale;
  _x = x - ix * _scale;
  _y = y - iy * _scale;
  _fitted = false;
  // Near an edge, or when the picture is smaller than the view, this may still move the point.
  clampOffset();
  queue_draw();
}

// Does not clear _fitted: a fitted picture is no larger than the view, so the clamp centres it
// again and the pan has no effect.
void PanZoomView::panBy(double dx, double dy) {
  _x += dx;
  _y += dy;
  clampOffset();
  queue_draw();
}

void PanZoomView::toggleAt(double x, double y) {
  if (_fitted) actualSizeAt(x, y);
  else fit();
}

void PanZoomView::clampOffset() {
  if (!_pixbuf) return;
  double w = get_allocated_width(), h = get_allocated_height();
  double iw = _pixbuf->get_width() * _scale, ih = _pixbuf->get_height() * _scale;
  // Smaller than the view: centred. Larger: no empty band at an edge.
  _x = iw <= w ? (w - iw) / 2 : std::clamp(_x, w - iw, 0.0);
  // In a view 600 high, a picture drawn 1000 high may have _y from -400 to 0, while one drawn 400
  // high sits at 100.
  _y = ih <= h ? (h - ih) / 2 : std::clamp(_y, h - ih, 0.0);
}

void PanZoomView::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::DrawingArea::on_size_allocate(allocation);
  // After a user zoom the scale is kept and only the offset is corrected.
  if (_fitted) _scale = fitScale();
  clampOffset();
}

bool PanZoomView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!_pixbuf) return true;
  cr->save();
  cr->translate(_x, _y);
  cr->scale(_scale, _scale);
  Gdk::Cairo::set_source_pixbuf(cr, _pixbuf, 0, 0);
  // Sharp pixels when enlarged, smooth when reduced.
  cairo_pattern_set_filter(cr->get_source()->cobj(), _scale > 1 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
  cr->paint();
  cr->restore();
  if (has_focus()) {
    // The ring lies on the picture, which may be any colour: the style's ring colour along a dark
    // band reads over light and dark pictures alike.
    auto style = get_style_context();
    GdkRGBA* ring = nullptr;
    // Hands back an allocated copy of the colour, freed below; if there is none, the ring is
    // white.
    gtk_style_context_get(style->gobj(), GtkStateFlags(style->get_state()), "outline-color", &ring, nullptr);
    double w = get_allocated_width(), h = get_allocated_height();
    cr->save();
    cr->set_source_rgba(0, 0, 0, 0.8);
    cr->set_line_width(4);
    // A 4 wide line centred 2 inside the edge fills the outer 4 pixels, and the 2 wide ring on the
    // same path leaves 1 dark pixel on each side.
    cr->rectangle(2, 2, w - 4, h - 4);
    cr->stroke();
    if (ring) gdk_cairo_set_source_rgba(cr->cobj(), ring);
    else cr->set_source_rgb(1, 1, 1);
    cr->set_line_width(2);
    cr->rectangle(2, 2, w - 4, h - 4);
    cr->stroke();
    cr->restore();
    if (ring) gdk_rgba_free(ring);
  }
  return true;
}

bool PanZoomView::on_button_press_event(GdkEventButton* event) {
  if (event->button != 1) return false;
  grab_focus();
  if (event->type == GDK_2BUTTON_PRESS) {
    // GTK sends the second click as a plain press before the double-click event, so a drag has
    // already begun; ending it keeps a small movement from panning the new view.
    _dragging = false;
    toggleAt(event->x, event->y);
    return true;
  }
  if (event->type != GDK_BUTTON_PRESS) return true;
  _dragging = true;
  _dragX = event->x;
  _dragY = event->y;
  return true;
}

bool PanZoomView::on_button_release_event(GdkEventButton* event) {
  if (event->button == 1) _dragging = false;
  return true;
}

bool PanZoomView::on_motion_notify_event(GdkEventMotion* event) {
  if (!_dragging) return false;
  panBy(event->x - _dragX, event->y - _dragY);
  // Moves the reference along, so the next event adds only its own distance.
  _dragX = event->x;
  _dragY = event->y;
  return true;
}

bool PanZoomView::on_scroll_event(GdkEventScroll* event) {
  double steps = 0;
  switch (event->direction) {
    case GDK_SCROLL_UP: steps = 1; break;
    case GDK_SCROLL_DOWN: steps = -1; break;
    // Smooth deltas may be fractions and are positive downwards: 0.5 gives -0.5 steps, a factor of
    // about 0.93.
    case GDK_SCROLL_SMOOTH: steps = -event->delta_y; break;
    default: return false;
  }
  // A purely sideways smooth scroll is consumed without zooming.
  if (steps == 0) return true;
  zoomAt(std::pow(kWheelStep, steps), event->x, event->y);
  return true;
}

bool PanZoomView::on_key_press_event(GdkEventKey* event) {
  // Alt and Ctrl chords belong to the window (Alt+Left is back).
  if (event->state & (GDK_MOD1_MASK | GDK_CONTROL_MASK)) return false;
  double cx = get_allocated_width() / 2.0, cy = get_allocated_height() / 2.0;
  switch (event->keyval) {
    case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add: zoomIn(); return true;
    case GDK_KEY_minus: case GDK_KEY_KP_Subtract: zoomOut(); return true;
    case GDK_KEY_0: case GDK_KEY_KP_0: fit(); return true;
    case GDK_KEY_1: case GDK_KEY_KP_1: actualSizeAt(cx, cy); return true;
    // The arrow names the way the view travels, so the picture moves the opposite way.
    case GDK_KEY_Left: panBy(kKeyPan, 0); return true;
    case GDK_KEY_Right: panBy(-kKeyPan, 0); return true;
    case GDK_KEY_Up: panBy(0, kKeyPan); return true;
    case GDK_KEY_Down: panBy(0, -kKeyPan); return true;
    default: return false;
  }
}

}  // namespace korvel
