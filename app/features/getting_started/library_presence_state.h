#pragma once
// Whether the signed-in user has any library yet: the home tab shows the wizard until one exists.
// No GTK.
#include <sigc++/sigc++.h>

#include "platform/core/alive.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

class PocketBaseClient;

class LibraryPresenceState {
 public:
  explicit LibraryPresenceState(PocketBaseClient& pb) : _pb(pb) {}

  // Asks again; the answer comes through signalKnown. A failure is logged and shows nothing new.
  void check();

  // True when the user has no library.
  sigc::signal<void(bool)>& signalKnown() { return _known; }

 private:
  Task<void> run();
  PocketBaseClient& _pb;
  sigc::signal<void(bool)> _known;
  Alive _alive;
  CancelScope _scope;
};

}  // namespace korvel
