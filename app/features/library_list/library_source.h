#pragma once
// What the browsing screens read: the user's libraries, a connection, and the add-on client built
// for it. One backend: the app's PocketBase client.
#include <memory>
#include <string>

#include "app/engine/base_connection_service.h"
#include "app/engine/connection.h"
#include "app/engine/library.h"
#include "platform/core/cancel_scope.h"
#include "platform/core/task.h"

namespace korvel {

class PocketBaseClient;

class LibrarySource {
 public:
  virtual ~LibrarySource() = default;
  virtual Task<LibraryRecordResponse> getLibraries() = 0;
  virtual Task<ConnectionResponse> connectionByIdRaw(std::string connectionId) = 0;
  // With a token, the service's requests end when it is cancelled (work owned by one screen).
  virtual std::shared_ptr<BaseConnectionService> connectionById(const ConnectionResponse& response,
                                                                CancelScope::Token cancel = {}) = 0;
};

// Reads through the engine's backend client as it is at each call (the engine may be replaced
// while queries that hold this source live on).
class BackendLibrarySource : public LibrarySource {
 public:
  BackendLibrarySource() = default;
  // A client of the caller's own instead of the engine's.
  explicit BackendLibrarySource(PocketBaseClient& pb) : _pb(&pb) {}
  Task<LibraryRecordResponse> getLibraries() override;
  Task<ConnectionResponse> connectionByIdRaw(std::string connectionId) override;
  std::shared_ptr<BaseConnectionService> connectionById(const ConnectionResponse& response,
                                                        CancelScope::Token cancel = {}) override;

 private:
  PocketBaseClient* _pb = nullptr;
};

}  // namespace korvel
