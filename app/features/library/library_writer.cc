#include "app/features/library/library_writer.h"

#include <stdexcept>

#include "platform/backend/failure_message.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/backend/record_limits.h"
#include "platform/state/async_value.h"

namespace korvel {

Task<Json> createLibraryRecord(PocketBaseClient& pb, NewLibrary library) {
  std::string user = recordString(pb.authStore().record(), "id");
  if (!pb.authStore().isValid() || user.empty()) throw std::runtime_error("Nobody is signed in");
  if (auto tooLong = textTooLong("title", library.title)) throw std::runtime_error(*tooLong);
  if (auto tooLarge = jsonTooLarge("library's configuration", library.config)) throw std::runtime_error(*tooLarge);
  Json body = {{"title", library.title},   {"icon", library.icon}, {"types", library.types},
               {"user", user},             {"config", library.config},
               {"connection", library.connection}};
  co_return co_await pb.collection("library").create(std::move(body));
}

std::string backendFailureText(std::exception_ptr error) { return failureMessage(error); }

}  // namespace korvel
