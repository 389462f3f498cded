#pragma once
// The list of the user's connections, and disconnecting one. No GTK.
#include <sigc++/sigc++.h>

#include <memory>
#include <vector>

#include "app/engine/connection.h"
#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/state/provider.h"

namespace korvel {

class PocketBaseClient;

class ConnectionListState {
 public:
  using ConnectionsProvider = Provider<std::vector<Connection>>;
  ConnectionListState(PocketBaseClient& pb, std::shared_ptr<ConnectionsProvider> connections);

  const AsyncValue<std::vector<Connection>>& connections() const { return _provider->value(); }
  void reload() { _provider->refresh(); }

  // Deletes the connection's record, then reloads what shows it. A failure is only logged.
  Task<void> disconnect(Connection connection);

  sigc::signal<void()>& signalChanged() { return _changed; }

 private:
  PocketBaseClient& _pb;
  std::shared_ptr<ConnectionsProvider> _provider;
  ConnectionsProvider::Subscription _subscription;
  sigc::signal<void()> _changed;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
