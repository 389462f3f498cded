/*
 * Holds one connection's libraries and keeps them in step with the backend. A write runs only when
 * idle() allows it, holds its flag while it is out, and is followed by a reload instead of a local
 * correction. Each reload takes a new generation number, which read() compares after its await to
 * drop outdated answers. Coroutines can outlive the object, so they check `watch` before touching
 * members again.
 */
#include "app/features/connections/connection_manager_state.h"

#include "app/features/library_list/library_reads.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/core/log.h"
#include "platform/state/async_value.h"

namespace korvel {

ConnectionManagerState::ConnectionManagerState(Connection connection, PocketBaseClient& pb)
    : _connection(std::move(connection)), _pb(pb) {
  reload();
}

void ConnectionManagerState::setFlag(bool& flag, bool value) {
  flag = value;
  _changed.emit();
}

void ConnectionManagerState::reload() {
  _status = Status::Loading;
  _error.clear();
  _changed.emit();
  // With two quick reloads, reads 1 and 2 are both out while _generation is 2, so the answer to
  // read 1 changes nothing.
  spawn(read(++_generation));
}

// The id enters the filter as a JSON string, so quotes inside it are escaped. After a failed read
// the previous libraries stay in place beside the error.
Task<void> ConnectionManagerState::read(int generation) {
  auto watch = _alive.watch();
  // All of them, not a first page: positions are rewritten for every library, so one left out
  // would collide with the rewritten ones and could never be renamed or deleted here.
  std::string filter = "connection.id = " + Json(_connection.id).dump();
  std::vector<Json> records;
  std::string failure;
  try {
    records = co_await _pb.collection("library", _scope.token()).getFullList(filter, "+order");
  } catch (...) {
    failure = describe(std::current_exception());
  }
  // `watch` comes first, since _generation is itself a member and may be read only while the
  // object lives.
  if (!watch || generation != _generation) co_return;
  if (!failure.empty()) {
    _status = Status::Failed;
    _error = failure;
  } else {
    _libraries.clear();
    for (const auto& r : records) _libraries.push_back({recordString(r, "id"), recordString(r, "title")});
    _status = Status::Loaded;
  }
  _changed.emit();
}

Task<void> ConnectionManagerState::reorder(size_t from, size_t to) {
  if (!idle() || from >= _libraries.size() || to > _libraries.size()) co_return;
  auto watch = _alive.watch();
  setFlag(_reordering, true);
  // Erasing `from` shifts later items down by one. For A B C D with from 0 and to 3, the target is
  // 2 and the result is B C A D: A sits in the gap before D. `to` may equal the size, meaning the
  // end.
  size_t target = from < to ? to - 1 : to;
  ManagedLibrary moved = _libraries[from];
  _libraries.erase(_libraries.begin() + long(from));
  _libraries.insert(_libraries.begin() + long(target), moved);
  _changed.emit();
  // The ids and the client reference are locals, so the remaining positions are still written if
  // this object goes away midway. The first failed write ends the loop.
  std::vector<std::string> ids;
  for (const auto& l : _libraries) ids.push_back(l.id);
  PocketBaseClient& pb = _pb;
  try {
    for (size_t i = 0; i < ids.size(); ++i) co_await pb.collection("library").update(ids[i], Json{{"order", i}});
  } catch (const std::exception& e) {
    log(std::string("Reordering the libraries failed: ") + e.what());
  }
  librariesChanged();  // also after a failure: some positions may have been written
  if (!watch) co_return;
  setFlag(_reordering, false);
  reload();
}

Task<bool> ConnectionManagerState::rename(std::string libraryId, std::string title) {
  if (!idle()) co_return false;
  auto watch = _alive.watch();
  setFlag(_editing, true);
  bool ok = true;
  try {
    co_await _pb.collection("library").update(libraryId, Json{{"title", title}});
  } catch (const std::exception& e) {
    log(std::string("Renaming the library failed: ") + e.what());
    ok = false;
  }
  if (ok) librariesChanged();
  if (!watch) co_return ok;
  // Reloading before the flag drops means the status is already Loading when idle() turns true.
  if (ok) reload();
  setFlag(_editing, false);
  co_return ok;
}

Task<bool> ConnectionManagerState::remove(std::string libraryId) {
  if (!idle()) co_return false;
  auto watch = _alive.watch();
  setFlag(_editing, true);
  bool ok = true;
  try {
    co_await _pb.collection("library").remove(libraryId);
  } catch (const std::exception& e) {
    log(std::string("Deleting the library failed: ") + e.what());
    ok = false;
  }
  if (ok) librariesChanged();
  if (!watch) co_return ok;
  if (ok) reload();
  setFlag(_editing, false);
  co_return ok;
}

}  // namespace korvel
