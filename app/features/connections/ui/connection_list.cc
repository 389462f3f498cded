/*
 * Shows the state's connections as a spinner, an error, an empty note or cards. A state change
 * runs render(), which switches the fixed widgets at once and leaves the cards to rebuild() in an
 * idle callback. A press on "Disconnect" goes through a dialog before the state is told to delete.
 */
#include "app/features/connections/ui/connection_list.h"

#include "app/features/getting_started/ui/connection_screens_style.h"
#include "platform/widgets/dialog.h"

namespace korvel {

ConnectionList::ConnectionList(std::unique_ptr<ConnectionListState> state, std::function<void(Connection)> onChosen)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _onChosen(std::move(onChosen)) {
  ensureConnectionScreensStyle();
  set_name("ConnectionList");
  _spinner.set_name("connections-spinner");
  _spinner.set_size_request(32, 32);
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _error.set_name("error-message");
  _error.set_line_wrap(true);
  _error.set_selectable(true);
  _error.get_style_context()->add_class("korvel-error-text");
  _empty.set_text("No connections yet");
  _empty.set_name("no-connections");
  _empty.set_margin_top(24);
  _cards.set_margin_start(16);
  _cards.set_margin_end(16);
  _cards.set_margin_top(16);
  _cards.set_margin_bottom(16);
  _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroll.add(_cards);
  pack_start(_spinner, true, true);
  pack_start(_error, false, false);
  pack_start(_empty, false, false);
  pack_start(_scroll, true, true);
  show_all();
  // show_all() has just made every part visible, so render() has to follow it to hide what doesn't
  // fit the current state.
  _state->signalChanged().connect([this] { render(); });
  render();
}

// A queued idle callback holds a bare `this`, so it is cancelled before the members go away.
ConnectionList::~ConnectionList() { _rebuild.disconnect(); }

std::vector<ConnectionCard*> ConnectionList::cards() {
  std::vector<ConnectionCard*> out;
  for (auto& c : _cardWidgets) out.push_back(c.get());
  return out;
}

void ConnectionList::render() {
  const auto& value = _state->connections();
  _spinner.set_visible(value.loading());
  if (value.loading()) _spinner.start();
  else _spinner.stop();
  _error.set_visible(value.hasError());
  _error.set_text(value.hasError() ? "Something went wrong " + value.error : "");
  _scroll.set_visible(value.hasData());
  _empty.set_visible(value.hasData() && value.data->empty());
  // While a rebuild is queued no second one is added: three changes in a row give one rebuild,
  // which reads the state as it is when it runs.
  if (!_rebuild.connected())
    _rebuild = Glib::signal_idle().connect([this] {
      rebuild();
      return false;
    });
}

void ConnectionList::rebuild() {
  // Destroying the cards also takes them out of the box, so pointers from an earlier cards() call
  // are dead from here on.
  _cardWidgets.clear();
  const auto& value = _state->connections();
  if (!value.hasData()) return;
  for (const auto& c : *value.data) {
    auto card = std::make_unique<ConnectionCard>(c);
    // The handler keeps its own copy of the connection, because the list it was read from can be
    // replaced while the card is still on screen.
    card->openButton().signal_clicked().connect([this, c] {
      if (_onChosen) _onChosen(c);
    });
    card->disconnectButton().signal_clicked().connect([this, c] { spawn(confirmDisconnect(c)); });
    _cards.pack_start(*card, false, false);
    card->show();
    _cardWidgets.push_back(std::move(card));
  }
}

// The connection is taken by value so that it lives in the coroutine: a rebuild during the dialog
// destroys the card and the handler that started this.
Task<void> ConnectionList::confirmDisconnect(Connection connection) {
  auto dialog = std::make_unique<DialogPage>("Confirmation");
  dialog->set_name("Confirmation");
  auto* text = Gtk::manage(new Gtk::Label("Are your sure you want to delete " + connection.title + "?"));
  text->set_line_wrap(true);
  text->set_xalign(0);
  dialog->content().pack_start(*text, false, false);
  text->show();
  dialog->addCloseAction("CANCEL", false);
  dialog->addCloseAction("DISCONNECT", true);
  auto watch = _alive.watch();
  auto answer = co_await showDialog<bool>(*this, std::move(dialog));
  // The watch is tested first because the list, and `_state` with it, may be gone by now. A dialog
  // that ends without an answer counts as no.
  if (!watch || !answer.value_or(false)) co_return;
  // The dialog is already closed; the list reloads when the delete is done.
  spawn(_state->disconnect(connection));
}

}  // namespace korvel
