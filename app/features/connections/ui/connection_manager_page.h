#pragma once
// One connection's page: its libraries in order, to drag into a new order, rename or delete; a
// new library by hand or the automatic import. Binds to ConnectionManagerState.
#include <gtkmm.h>

#include <memory>
#include <vector>

#include "app/features/connections/connection_manager_state.h"
#include "app/features/connections/ui/library_card.h"
#include "platform/router/page.h"
#include "platform/widgets/reorder_list.h"

namespace korvel {

class HttpClient;

class ConnectionManagerPage : public Page {
 public:
  ConnectionManagerPage(std::unique_ptr<ConnectionManagerState> state, PocketBaseClient& pb, HttpClient& http);
  ~ConnectionManagerPage() override;

  ConnectionManagerState& state() { return *_state; }
  ReorderList& libraryList() { return _list; }
  Gtk::Button& autoImportButton() { return _autoImport; }
  Gtk::Button& addButton() { return _add; }
  std::vector<LibraryCard*> cards();
  // The cards show the libraries as last read, and no write is out.
  bool settled() const {
    return _state->status() != ConnectionManagerState::Status::Loading && _state->idle() && !_rebuild.connected();
  }

 private:
  void render();
  void rebuild();
  Task<void> openAutoImport();
  Task<void> openCreate();
  Task<void> rename(ManagedLibrary library);
  Task<void> remove(ManagedLibrary library);

  std::unique_ptr<ConnectionManagerState> _state;
  PocketBaseClient& _pb;
  HttpClient& _http;
  Gtk::Box _bar{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Button _back;
  Gtk::Label _title;
  Gtk::Button _autoImport;
  Gtk::Overlay _body;
  Gtk::ScrolledWindow _scroll;
  Gtk::Box _column{Gtk::ORIENTATION_VERTICAL, 8};
  Gtk::Spinner _spinner;
  Gtk::Label _error;
  ReorderList _list;
  Gtk::Button _add;
  std::vector<LibraryCard*> _cards;
  std::string _shownSignature = "\x01";
  std::string _focusId;  // the library the keyboard follows through a reorder
  sigc::connection _rebuild;
  Alive _alive;
};

}  // namespace korvel
