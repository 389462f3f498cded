/*
 * Paints a row of placeholder cards and, when GTK animations are enabled, a light band crossing
 * them. setWindowWidth() fixes the card width and row height that both the size requests and
 * on_draw() read. A frame-clock callback advances _phase and queues a redraw, and on_draw() turns
 * that phase into the band's position.
 */
#include "app/features/library_list/ui/spinner_cards.h"

#include <cmath>

#include "app/features/library_list/library_layout.h"
#include "platform/widgets/rounded_rect.h"

namespace korvel {

SpinnerCards::SpinnerCards() {
  set_name("SpinnerCards");
  setWindowWidth(0);
  bool animate = true;
  if (auto settings = Gtk::Settings::get_default()) animate = settings->property_gtk_enable_animations().get_value();
  if (animate)
    _tick = gtk_widget_add_tick_callback(
        GTK_WIDGET(gobj()),
        [](GtkWidget* w, GdkFrameClock* clock, gpointer p) -> gboolean {
          auto* self = static_cast<SpinnerCards*>(p);
          // Frame time is in microseconds, so one sweep lasts 1.2 s: at 3,000,000 the quotient is
          // 2.5 and the phase 0.5.
          self->_phase = std::fmod(double(gdk_frame_clock_get_frame_time(clock)) / 1.2e6, 1.0);
          gtk_widget_queue_draw(w);
          return G_SOURCE_CONTINUE;
        },
        this, nullptr);
}

SpinnerCards::~SpinnerCards() {
  if (_tick) gtk_widget_remove_tick_callback(GTK_WIDGET(gobj()), _tick);
}

void SpinnerCards::setWindowWidth(int width) {
  int w = getItemWidth(width), h = getListHeight(width);
  if (w == _cardWidth && h == _height) return;
  _cardWidth = w;
  _height = h;
  queue_resize();
}

void SpinnerCards::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = 0;
  natural = cardCount() * _cardWidth;
}

void SpinnerCards::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = _height; }

bool SpinnerCards::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  double h = get_allocated_height(), r = 10;
  double w = _cardWidth - 8;  // each card keeps 8 pixels free on its right
  for (int i = 0; i < cardCount(); ++i) {
    cr->save();
    cr->translate(i * _cardWidth, 0);
    roundedRectPath(cr, 0, 0, w, h, r);
    cr->set_source_rgb(0.17, 0.17, 0.19);
    cr->fill_preserve();
    if (_tick) {
      cr->clip();
      // The band is as wide as the card and starts wholly left of it. With w = 112, phase 0.5
      // gives x = 56; from phase 2/3 on it is past the right edge, a pause between sweeps.
      double x = -w + _phase * 3 * w;
      auto band = Cairo::LinearGradient::create(x, 0, x + w, 0);
      band->add_color_stop_rgba(0, 1, 1, 1, 0);
      band->add_color_stop_rgba(0.5, 1, 1, 1, 0.08);
      band->add_color_stop_rgba(1, 1, 1, 1, 0);
      cr->set_source(band);
      cr->paint();
    } else {
      // Cairo's save and restore do not cover the path, so the outline kept by fill_preserve()
      // would outlast this card; the other branch uses it up in clip().
      cr->begin_new_path();
    }
    cr->restore();
  }
  return true;
}

}  // namespace korvel
