#include "app/features/library/library_writer.h"

#include <stdexcept>

#include "app/features/library_list/library_reads.h"
#include "platform/backend/pocketbase_client.h"
#include "platform/state/async_value.h"

namespace korvel {

Task<Json> createLibraryRecord(PocketBaseClient& pb, NewLibrary library) {
  std::string user = recordString(pb.authStore().record(), "id");
  if (!pb.authStore().isValid() || user.empty()) throw std::runtime_error("Nobody is signed in");
  int64_t order = co_await nextLibraryOrder(pb);
  Json body = {{"title", library.title},   {"icon", library.icon}, {"types", library.types},
               {"user", user},             {"config", library.config},
               {"connection", library.connection}, {"order", order}};
  Json created = co_await pb.collection("library").create(std::move(body));
  librariesChanged();
  co_return created;
}

Task<int64_t> nextLibraryOrder(PocketBaseClient& pb) {
  ListOptions options;
  options.perPage = 1;
  options.sort = "-order";
  options.skipTotal = true;
  ResultList list = co_await pb.collection("library").getList(options);
  if (list.items.empty()) co_return 0;
  const Json& order = list.items.front().contains("order") ? list.items.front()["order"] : Json();
  if (!order.is_number()) co_return 0;
  co_return int64_t(order.get<double>()) + 1;
}

std::string backendFailureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ClientException& e) {
    const Json& response = e.response();
    if (response.is_object()) {
      auto data = response.find("data");
      if (data != response.end() && data->is_object() && !data->empty()) {
        const Json& first = data->begin().value();
        if (first.is_object() && first.contains("message") && first["message"].is_string())
          return first["message"].get<std::string>();
      }
      auto message = response.find("message");
      if (message != response.end() && message->is_string()) return message->get<std::string>();
    }
    return e.what();
  } catch (...) {
    return describe(std::current_exception());
  }
}

}  // namespace korvel
