#pragma once
// Step 1 of the wizard: the connection's name and its ordered add-ons. Binds to
// CreateConnectionState and reports the saved connection.
#include <gtkmm.h>

#include <memory>
#include <vector>

#include "app/features/getting_started/create_connection_state.h"
#include "platform/core/alive.h"
#include "platform/widgets/busy_button.h"
#include "platform/widgets/chips.h"
#include "platform/widgets/form.h"
#include "platform/widgets/reorder_list.h"

namespace korvel {

class CreateConnectionStep : public Gtk::Box {
 public:
  explicit CreateConnectionStep(std::unique_ptr<CreateConnectionState> state);
  ~CreateConnectionStep() override;

  CreateConnectionState& state() { return *_state; }
  FormField& nameField() { return _name; }
  FormField& addressField() { return _address; }
  Gtk::Button& addButton() { return _add; }
  BusyButton& nextButton() { return _next; }
  // Opens the configuration page of an add-on that must be configured first.
  Gtk::Button& configureButton() { return _configure; }
  ReorderList& addonList() { return _list; }
  Chip* suggestion(const std::string& name);
  // In a sheet, which scrolls by itself, the step asks for all the height its content needs;
  // embedded, it takes what it is given and scrolls the add-ons above "Next".
  void setGrowsWithContent(bool grows);

  sigc::signal<void(Connection)>& signalSaved() { return _saved; }

 private:
  void render();
  void rebuildList();
  Task<void> addTyped();
  Task<void> addSuggested(std::string url);
  Task<void> next();
  Task<bool> confirmMissing(CreateConnectionState::Missing missing);

  std::unique_ptr<CreateConnectionState> _state;
  Form _form;
  Gtk::Label _nameLabel, _addressLabel;
  FormField _name, _address;
  Gtk::Box _addressRow{Gtk::ORIENTATION_HORIZONTAL, 6};
  Gtk::Button _add;
  Gtk::Box _chips{Gtk::ORIENTATION_HORIZONTAL, 8};
  std::vector<std::unique_ptr<Chip>> _chipWidgets;
  Gtk::Spinner _spinner;
  Gtk::Label _error;
  Gtk::Button _configure{"Open its configuration page"};
  Gtk::Label _heading;
  ReorderList _list;
  Gtk::ScrolledWindow _scroll;
  Gtk::Box _content{Gtk::ORIENTATION_VERTICAL, 8};
  BusyButton _next{"Next"};
  std::string _shownSignature = "\x01";
  int _focusAfterRemove = -1;  // the row the keyboard goes to once a removed card is gone
  sigc::connection _rebuild;
  sigc::signal<void(Connection)> _saved;
  Alive _alive;
};

}  // namespace korvel
