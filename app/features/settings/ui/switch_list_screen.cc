/*
 * Turns a list of title and subtitle pairs into a scrolling page of switches below a top bar. The
 * row widgets are managed, so their containers delete them, and no pointer to a switch is kept
 * after construction.
 */
#include "app/features/settings/ui/switch_list_screen.h"

#include "app/features/settings/ui/settings_style.h"

namespace korvel {

// The name identifies the widget and the title appears in the bar. An empty list leaves the bar
// alone on the page.
SwitchListScreen::SwitchListScreen(const std::string& name, const std::string& title,
                                   const std::vector<std::pair<std::string, std::string>>& rows)
    : _bar(title, true) {
  ensureSettingsStyle();
  set_name(name);
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  _column.set_margin_start(16);
  _column.set_margin_end(16);
  _column.pack_start(_bar, false, false);
  for (const auto& [rowTitle, subtitle] : rows) {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    auto* texts = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    auto* label = Gtk::manage(new Gtk::Label(rowTitle));
    label->set_xalign(0);
    label->get_style_context()->add_class("korvel-settings-item-title");
    auto* small = Gtk::manage(new Gtk::Label(subtitle));
    small->set_xalign(0);
    small->get_style_context()->add_class("korvel-settings-item-subtitle");
    texts->pack_start(*label, false, false);
    texts->pack_start(*small, false, false);
    auto* control = Gtk::manage(new Gtk::Switch());
    control->set_name(rowTitle);
    // A switch carries no text, so assistive tools need the row's title as its name.
    control->get_accessible()->set_name(rowTitle);
    control->set_active(true);
    control->set_valign(Gtk::ALIGN_CENTER);
    // The texts take the spare width, which pushes the switch to the row's far end.
    row->pack_start(*texts, true, true);
    row->pack_end(*control, false, false);
    row->set_margin_top(8);
    row->set_margin_bottom(8);
    _column.pack_start(*row, false, false);
  }
  _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroll.add(_column);
  pack_start(_scroll, true, true);
  show_all_children();
}

}  // namespace korvel
