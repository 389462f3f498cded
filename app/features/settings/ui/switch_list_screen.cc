/*
 * Turns a list of on/off settings into rows of a title, a subtitle and a switch, and keeps the
 * switches in step with the shared state object. A flip goes to the state's set(); the state's
 * changed signal leads back to render(), which sets every switch from the stored values. The
 * _rendering flag separates these two directions, so that drawing a value is not taken for a flip
 * by the user.
 */
#include "app/features/settings/ui/switch_list_screen.h"

#include "app/features/settings/ui/settings_style.h"
#include "platform/widgets/message_bar.h"

namespace korvel {

SwitchListScreen::SwitchListScreen(const std::string& name, const std::string& title,
                                   std::unique_ptr<SwitchSettingsState> state)
    : _state(std::move(state)), _bar(title, true) {
  ensureSettingsStyle();
  set_name(name);
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  _column.set_margin_start(16);
  _column.set_margin_end(16);
  _column.pack_start(_bar, false, false);
  for (const auto& setting : _state->settings()) {
    const std::string& rowTitle = setting.title;
    const std::string& subtitle = setting.subtitle;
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
    control->get_accessible()->set_name(rowTitle);
    control->set_valign(Gtk::ALIGN_CENTER);
    std::string key = setting.key;
    // The active property notifies on changes made by code as well as by the user, hence the check
    // of _rendering.
    control->property_active().signal_changed().connect([this, control, key] {
      if (!_rendering) _state->set(key, control->get_active());
    });
    // The row owns the managed switch; this list only borrows the pointer, paired with its key,
    // for render().
    _switches.emplace_back(key, control);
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
  _state->signalChanged().connect([this] { render(); });
  _state->signalFailed().connect([this](const std::string& text) {
    showMessage(*this, Message(text, 4000, MessageKind::Error));
  });
  // Shows the values the state holds now, since its changed signal may not have fired yet.
  render();
}

SwitchListScreen::~SwitchListScreen() { _state->close(); }

void SwitchListScreen::render() {
  _rendering = true;
  // set_active() notifies synchronously, so the flag covers the whole loop and is lowered only
  // after the last switch.
  for (auto& [key, control] : _switches) control->set_active(_state->value(key));
  _rendering = false;
}

}  // namespace korvel
