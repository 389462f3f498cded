/*
 * Draws a thin bar filled to a fraction and gives it an accessible object of its own type. The
 * GObject type registered here extends the toolkit's widget accessible with the value interface,
 * and value queries read the fraction from the widget itself, so no copy has to be kept in step.
 * The first bar constructed attaches that type to the widget class.
 */
#include "app/features/library_list/widgets/resume_bar.h"

#include <gtk/gtk-a11y.h>

#include <algorithm>

// A drawn bar has no value for a screen reader; its accessible reads as a progress bar with the
// fraction as its value (0..1), as the toolkit's progress bar does.
namespace {

// GObject requires the parent's structure as the first member, here and in the class structure.
struct ResumeBarAccessible {
  GtkWidgetAccessible parent;
};
struct ResumeBarAccessibleClass {
  GtkWidgetAccessibleClass parent_class;
};

// The widget is null once it has been destroyed while a reader still holds the accessible; the
// value is then 0.
double fractionOf(AtkValue* value) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(value));
  auto* bar = widget ? dynamic_cast<korvel::ResumeBar*>(Glib::wrap(widget)) : nullptr;
  return bar ? bar->get_fraction() : 0.0;
}

// g_value_init() needs a zero-filled GValue, so out must arrive unset.
void setDouble(GValue* out, double v) {
  g_value_init(out, G_TYPE_DOUBLE);
  g_value_set_double(out, v);
}

void resume_bar_value_init(AtkValueIface* iface) {
  iface->get_current_value = [](AtkValue* v, GValue* out) { setDouble(out, fractionOf(v)); };
  iface->get_minimum_value = [](AtkValue*, GValue* out) { setDouble(out, 0.0); };
  iface->get_maximum_value = [](AtkValue*, GValue* out) { setDouble(out, 1.0); };
  iface->get_value_and_text = [](AtkValue* v, gdouble* value, gchar** text) {
    *value = fractionOf(v);
    if (text) *text = nullptr;
  };
  iface->get_range = [](AtkValue*) { return atk_range_new(0.0, 1.0, nullptr); };
}

G_DEFINE_TYPE_WITH_CODE(ResumeBarAccessible, resume_bar_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_VALUE, resume_bar_value_init))

void resume_bar_accessible_class_init(ResumeBarAccessibleClass* klass) {
  ATK_OBJECT_CLASS(klass)->initialize = [](AtkObject* object, gpointer data) {
    ATK_OBJECT_CLASS(resume_bar_accessible_parent_class)->initialize(object, data);
    object->role = ATK_ROLE_PROGRESS_BAR;
  };
}
// Empty, but the type macro above refers to it by this name.
void resume_bar_accessible_init(ResumeBarAccessible*) {}

}  // namespace

namespace korvel {

namespace {
constexpr int kHeight = 4;
}

// A type of its own, so that the accessible type is this bar's alone.
ResumeBar::ResumeBar() : Glib::ObjectBase("KorvelResumeBar") {
  // The widget class is reached through an instance, hence the work in the constructor; the static
  // makes it run once, for the first bar.
  static bool accessibleSet = [this] {
    gtk_widget_class_set_accessible_type(GTK_WIDGET_GET_CLASS(gobj()), resume_bar_accessible_get_type());
    return true;
  }();
  (void)accessibleSet;
  set_size_request(-1, kHeight);
  set_hexpand(true);
}

void ResumeBar::set_fraction(double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  // Compared after clamping, so going from 1.0 to 1.5 causes no redraw.
  if (fraction == _fraction) return;
  _fraction = fraction;
  queue_draw();
}

void ResumeBar::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = 0;
  natural = 0;
}

bool ResumeBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  double w = get_allocated_width(), h = get_allocated_height();
  cr->set_source_rgb(0x5a / 255.0, 0x5a / 255.0, 0x5e / 255.0);
  cr->rectangle(0, 0, w, h);
  cr->fill();
  cr->set_source_rgb(0x90 / 255.0, 0xca / 255.0, 0xf9 / 255.0);
  // Painted over the full-width track: at 120 px and a fraction of 0.25 the fill is 30 px wide.
  cr->rectangle(0, 0, w * _fraction, h);
  cr->fill();
  return true;
}

}  // namespace korvel
