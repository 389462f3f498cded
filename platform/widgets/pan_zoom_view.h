#pragma once
// A picture the user can pan and zoom: drag to move, wheel or pinch to zoom at the pointer,
// double-click to switch between fitting the view and 100 %, and the keys + - 0 1 and arrows.
// It starts fitted and stays fitted across resizes until the user zooms.
#include <gtkmm.h>

namespace korvel {

class PanZoomView : public Gtk::DrawingArea {
 public:
  PanZoomView();

  void setPixbuf(Glib::RefPtr<Gdk::Pixbuf> pixbuf);
  Glib::RefPtr<Gdk::Pixbuf> pixbuf() const { return _pixbuf; }

  // Screen pixels per image pixel.
  double scale() const { return _scale; }
  bool fitted() const { return _fitted; }
  // Where the image's top-left corner is drawn, in widget coordinates.
  double offsetX() const { return _x; }
  double offsetY() const { return _y; }

  void fit();
  // 100 %, keeping the image point under (x, y) where it is.
  void actualSizeAt(double x, double y);
  // Multiplies the scale, keeping the image point under (x, y) where it is.
  void zoomAt(double factor, double x, double y);
  void panBy(double dx, double dy);
  // One step in or out about the centre, as the + and - keys do.
  void zoomIn();
  void zoomOut();
  // Double-click: fitted goes to 100 % at the point, anything else back to fitted.
  void toggleAt(double x, double y);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;
  bool on_scroll_event(GdkEventScroll* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  double fitScale() const;
  void setScaleAt(double scale, double x, double y);
  void clampOffset();

  Glib::RefPtr<Gdk::Pixbuf> _pixbuf;
  Glib::RefPtr<Gtk::GestureZoom> _pinch;
  double _scale = 1, _x = 0, _y = 0;
  bool _fitted = true;
  bool _dragging = false;
  double _dragX = 0, _dragY = 0;
  double _pinchStartScale = 1;
};

}  // namespace korvel
