/*
 * Turns a route match into the item state's input and shows that state through one of two stack
 * children, the viewer or an error text. The constructor builds the state, then a viewer that
 * reads it, and starts loading last. From then on each change signal runs onState(), which picks
 * the child to show.
 */
#include "app/pages/stremio_item_page.h"
#include <cstdlib>

namespace korvel {

StremioItemPage::StremioItemPage(StremioItemState::Input input, ItemServices services)
    : _state(std::make_unique<StremioItemState>(std::move(input), services.readConnection)), _errorBar("") {
  set_name("StremioItemPage");
  set_orientation(Gtk::ORIENTATION_VERTICAL);
  _errorText.set_name("item-error");
  _errorText.set_line_wrap(true);
  _errorText.set_justify(Gtk::JUSTIFY_CENTER);
  _errorText.set_valign(Gtk::ALIGN_CENTER);
  _errorText.set_vexpand(true);
  _errorText.set_margin_start(24);
  _errorText.set_margin_end(24);
  _errorBox.pack_start(_errorBar, Gtk::PACK_SHRINK);
  _errorBox.pack_start(_errorText, Gtk::PACK_EXPAND_WIDGET);
  _viewer = std::make_unique<StremioItemViewer>(*_state, std::move(services));
  _stack.add(*_viewer, "viewer");
  _stack.add(_errorBox, "error");
  _stack.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
  pack_start(_stack, Gtk::PACK_EXPAND_WIDGET);
  show_all();
  // GtkStack switches only to a child that is itself visible, so this comes after show_all().
  _stack.set_visible_child("viewer");
  // Connected before start(), so a change signalled during that call already reaches onState().
  _state->signalChanged().connect(sigc::mem_fun(*this, &StremioItemPage::onState));
  _state->start();
}

StremioItemState::Input StremioItemPage::inputFrom(const RouteMatch& match) {
  StremioItemState::Input input;
  input.connection = match.param("connection");
  input.library = match.param("library");
  input.type = match.param("type");
  input.id = match.param("id");
  if (const auto* hero = match.query("hero")) input.hero = *hero;
  if (const auto* item = match.extraAs<Meta>()) input.handed = *item;
  if (const auto* season = match.query("season")) {
    // Anything but a plain number is ignored: the link still opens the item.
    char* end = nullptr;
    long long n = std::strtoll(season->c_str(), &end, 10);
    // "3" gives season 3; "3x" stops at the x and leaves the season unset. An empty string also
    // ends at its terminator, hence the separate check.
    if (!season->empty() && end && *end == '\0') input.season = n;
  }
  return input;
}

void StremioItemPage::onState() {
  if (_state->error()) {
    _errorText.set_text("Something went wrong " + *_state->error());
    _stack.set_visible_child("error");
    return;
  }
  _stack.set_visible_child("viewer");
  _viewer->refresh();
}

}  // namespace korvel
