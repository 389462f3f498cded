/*
 * Shows one chip per option filter and keeps the chosen values in _choices. A press goes to
 * pressed(), which either removes the chip's value or starts pick() to ask for one in a dialog.
 * Both ways end alike: _choices changes first, rebuild() then recreates the chips from it, and the
 * report callback gets the full list of choices.
 */
#include "app/features/library_list/ui/inline_filters.h"

#include "app/features/library_list/ui/browse_style.h"
#include "platform/widgets/dialog.h"

namespace korvel {

InlineFilters::InlineFilters(std::vector<ConnectionFilter> offered, Report report)
    : _offered(std::move(offered)), _report(std::move(report)) {
  ensureBrowseStyle();
  set_name("InlineFilters");
  set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  set_size_request(-1, 36);
  _strip.set_valign(Gtk::ALIGN_CENTER);
  add(_strip);
  _strip.show();
  rebuild();
}

// Looks the chip up by the widget name that rebuild() gives it. The pointer is good only until the
// next rebuild(), which destroys all chips.
Gtk::Button* InlineFilters::chip(const std::string& title) {
  for (auto& c : _chips)
    if (c->get_name() == "chip-" + title) return c.get();
  return nullptr;
}

void InlineFilters::rebuild() {
  // The strip does not own the chips, so they are taken out of it before clear() destroys them.
  for (auto& c : _chips) _strip.remove(*c);
  _chips.clear();
  for (const auto& filter : _offered) {
    if (filter.type != ConnectionFilterType::options) continue;
    auto chip = std::make_unique<Gtk::Button>();
    chip->set_name("chip-" + filter.title);
    chip->get_style_context()->add_class("korvel-chip");
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    auto* label = Gtk::manage(new Gtk::Label(chipLabel(filter, _choices)));
    label->set_name("chip-label");
    box->pack_start(*label, false, false);
    if (_choices.chosen(filter.title)) {
      chip->get_style_context()->add_class("selected");
      auto* close = Gtk::manage(new Gtk::Image());
      close->set_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_MENU);
      close->set_name("chip-close");
      box->pack_start(*close, false, false);
      chip->set_tooltip_text("Remove " + label->get_text());
    } else {
      chip->set_tooltip_text("Choose " + label->get_text());
    }
    chip->add(*box);
    box->show_all();
    // The handler keeps its own copy of the filter, so it does not depend on the loop variable.
    chip->signal_clicked().connect([this, filter] { pressed(filter); });
    _strip.pack_start(*chip, false, false);
    chip->show();
    _chips.push_back(std::move(chip));
  }
}

void InlineFilters::pressed(const ConnectionFilter& filter) {
  if (_choices.chosen(filter.title)) {
    _choices.remove(filter.title);
    // Rebuilding destroys the pressed chip: do it once its click has returned.
    Glib::signal_idle().connect_once([this, watch = _alive.watch()] {
      if (!watch) return;
      rebuild();
      _report(_choices.items());
    });
    return;
  }
  // The watch lets pick() find out, once the dialog has closed, whether this strip still exists.
  spawn(pick(this, _alive.watch(), filter));
}

// The filter is taken by value because pressed() passes a reference held by the chip's click
// handler, and a rebuild() during the wait would destroy that chip.
Task<void> InlineFilters::pick(InlineFilters* self, Alive::Watch watch, ConnectionFilter filter) {
  auto dialog = std::make_unique<DialogPage>(filter.title);
  dialog->set_name("filter-dialog");
  auto* list = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // Allows 40 pixels per value plus 8, up to 400: five values ask for 208, ten would ask for 408
  // and get 400, and a filter without values gets 8.
  scroller->set_min_content_height(std::min<int>(400, 40 * int(filter.values ? filter.values->size() : 0) + 8));
  scroller->set_propagate_natural_height(true);
  scroller->add(*list);
  DialogPage* raw = dialog.get();
  const auto values = filter.values.value_or(std::vector<Json>{});
  for (size_t i = 0; i < values.size(); ++i) {
    auto* option = Gtk::manage(new Gtk::Button(textFormOf(values[i])));
    option->set_name("filter-option");
    option->set_relief(Gtk::RELIEF_NONE);
    if (auto* l = dynamic_cast<Gtk::Label*>(option->get_child())) l->set_xalign(0);
    // The raw pointer stays usable after the dialog is moved into showDialog(), as the button
    // lives inside that dialog. The index travels as size_t, the type showDialog<size_t> reads
    // back.
    option->signal_clicked().connect([raw, i] { raw->close(std::any(i)); });
    list->pack_start(*option, false, false);
  }
  dialog->content().pack_start(*scroller, true, true);
  dialog->setContentWidth(320);
  scroller->show_all();
  auto chosen = co_await showDialog<size_t>(*self, std::move(dialog));
  // The watch comes first, since self may be gone after the wait. A dialog closed without a choice
  // changes nothing and reports nothing.
  if (!watch || !chosen || *chosen >= values.size()) co_return;
  self->_choices.choose(filter.title, values[*chosen]);
  self->rebuild();
  self->_report(self->_choices.items());
}

}  // namespace korvel
