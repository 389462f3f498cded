/*
 * A box that owns its state and its cards and redraws itself when the state signals a change.
 */
#pragma once
// The user's connections as cards; choosing one runs `onChosen`. Binds to ConnectionListState.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/features/connections/connection_list_state.h"
#include "app/features/connections/ui/connection_card.h"

namespace korvel {

class ConnectionList : public Gtk::Box {
 public:
  ConnectionList(std::unique_ptr<ConnectionListState> state, std::function<void(Connection)> onChosen);
  ~ConnectionList() override;

  ConnectionListState& state() { return *_state; }
  // The pointers stay owned by the list and are valid only until the next rebuild().
  std::vector<ConnectionCard*> cards();

 private:
  void render();
  void rebuild();
  Task<void> confirmDisconnect(Connection connection);

  std::unique_ptr<ConnectionListState> _state;
  std::function<void(Connection)> _onChosen;
  Gtk::Spinner _spinner;
  Gtk::Label _error;
  Gtk::Label _empty;
  Gtk::ScrolledWindow _scroll;
  Gtk::Box _cards{Gtk::ORIENTATION_VERTICAL, 8};
  // Declared after `_cards`, so the cards are destroyed before the box that holds them.
  std::vector<std::unique_ptr<ConnectionCard>> _cardWidgets;
  // Connected while a rebuild is queued; render() relies on that to queue just one.
  sigc::connection _rebuild;
  Alive _alive;
};

}  // namespace korvel
