#include "platform/widgets/hint_entry.h"

#include <algorithm>

namespace korvel {

bool HintEntry::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  bool handled = Gtk::Entry::on_draw(cr);
  Glib::ustring hint = get_placeholder_text();
  if (!has_focus() || get_text_length() > 0 || hint.empty()) return handled;
  // Where the text would start; the layout offsets already account for icons and padding.
  int x = 0, y = 0;
  get_layout_offsets(x, y);
  auto layout = create_pango_layout(hint);
  Gdk::RGBA color = get_style_context()->get_color(get_state_flags());
  // The theme draws placeholders at reduced strength; keep enough for AA contrast on our fields.
  cr->save();
  cr->set_source_rgba(color.get_red(), color.get_green(), color.get_blue(), 0.7);
  // Stay inside the text's side of the box, clear of a secondary icon.
  int right = get_allocated_width() - x;
  cr->rectangle(x, 0, std::max(0, right - x), get_allocated_height());
  cr->clip();
  cr->move_to(x, y);
  layout->show_in_cairo_context(cr);
  cr->restore();
  return handled;
}

}  // namespace korvel
