#pragma once
// One connection's libraries: read all of them in order, reorder, rename, delete. No GTK.
#include <sigc++/sigc++.h>

#include <string>
#include <vector>

#include "app/engine/connection.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

class PocketBaseClient;

struct ManagedLibrary {
  std::string id;
  std::string title;
};

class ConnectionManagerState {
 public:
  ConnectionManagerState(Connection connection, PocketBaseClient& pb);

  const Connection& connection() const { return _connection; }

  enum class Status { Loading, Failed, Loaded };
  Status status() const { return _status; }
  const std::string& error() const { return _error; }
  const std::vector<ManagedLibrary>& libraries() const { return _libraries; }

  bool editing() const { return _editing; }
  bool reordering() const { return _reordering; }
  // No write is out: the buttons and dragging are allowed.
  bool idle() const { return !_editing && !_reordering; }

  // Re-reads the libraries; an answer of an earlier read is dropped.
  void reload();

  // Moves library `from` to the gap before `to` and writes every library's new position, one
  // request after another; ends with a re-read, also after a failed write. Ignored unless idle.
  Task<void> reorder(size_t from, size_t to);
  // True when it was saved (the dialog may close). Ignored (false) unless idle.
  Task<bool> rename(std::string libraryId, std::string title);
  Task<bool> remove(std::string libraryId);

  sigc::signal<void()>& signalChanged() { return _changed; }

 private:
  Task<void> read(int generation);
  void setFlag(bool& flag, bool value);

  Connection _connection;
  PocketBaseClient& _pb;
  Status _status = Status::Loading;
  std::string _error;
  std::vector<ManagedLibrary> _libraries;
  bool _editing = false;
  bool _reordering = false;
  int _generation = 0;
  sigc::signal<void()> _changed;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
