/*
 * Asks the backend for at most one library record and emits whether the answer was empty.
 */
#include "app/features/getting_started/library_presence_state.h"

#include "platform/backend/pocketbase_client.h"
#include "platform/core/log.h"

namespace korvel {

void LibraryPresenceState::check() { spawn(run()); }

Task<void> LibraryPresenceState::run() {
  auto watch = _alive.watch();
  // Stays unset when the request fails, so nothing is emitted and listeners keep their last
  // answer.
  std::optional<bool> none;
  try {
    ListOptions one;
    one.perPage = 1;
    one.skipTotal = true;
    none = (co_await _pb.collection("library", _scope.token()).getList(one)).items.empty();
  } catch (const std::exception& e) {
    if (watch) log(std::string("Unable to read the libraries: ") + e.what());
  }
  if (!watch || !none) co_return;
  _known.emit(*none);
}

}  // namespace korvel
