/*
 * Creates a library record in a fixed order: local checks first, then a read for the next order
 * number, then the write, then word to the cached reads.
 */
#include "app/features/library/library_writer.h"

#include <stdexcept>

#include "app/features/library_list/library_reads.h"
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
  // The number comes from a request of its own before the create, so creations must run one after
  // another to get distinct values.
  int64_t order = co_await nextLibraryOrder(pb);
  Json body = {{"title", library.title},   {"icon", library.icon}, {"types", library.types},
               {"user", user},             {"config", library.config},
               {"connection", library.connection}, {"order", order}};
  Json created = co_await pb.collection("library").create(std::move(body));
  // Reached only when the create succeeded; an exception leaves the cached reads alone.
  librariesChanged();
  co_return created;
}

Task<int64_t> nextLibraryOrder(PocketBaseClient& pb) {
  ListOptions options;
  options.perPage = 1;
  // Descending order with one item per page puts the largest number first, so a single record is
  // enough.
  options.sort = "-order";
  options.skipTotal = true;
  ResultList list = co_await pb.collection("library").getList(options);
  if (list.items.empty()) co_return 0;
  const Json& order = list.items.front().contains("order") ? list.items.front()["order"] : Json();
  if (!order.is_number()) co_return 0;
  // Read as a double so that 7 and 7.0 both give 8.
  co_return int64_t(order.get<double>()) + 1;
}

std::string backendFailureText(std::exception_ptr error) { return failureMessage(error); }

}  // namespace korvel
