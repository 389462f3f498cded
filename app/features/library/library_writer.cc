/*
 * Writes a library record under the signed-in user's id, and turns the exception of a failed write
 * into a text to show.
 */
#include "app/features/library/library_writer.h"

#include <stdexcept>

#include "platform/backend/pocketbase_client.h"
#include "platform/state/async_value.h"

namespace korvel {

Task<Json> createLibraryRecord(PocketBaseClient& pb, NewLibrary library) {
  std::string user = recordString(pb.authStore().record(), "id");
  // A valid session is not enough: the id becomes the record's "user", so an empty one is refused
  // too.
  if (!pb.authStore().isValid() || user.empty()) throw std::runtime_error("Nobody is signed in");
  Json body = {{"title", library.title},   {"icon", library.icon}, {"types", library.types},
               {"user", user},             {"config", library.config},
               {"connection", library.connection}};
  co_return co_await pb.collection("library").create(std::move(body));
}

std::string backendFailureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ClientException& e) {
    const Json& response = e.response();
    if (response.is_object()) {
      auto data = response.find("data");
      if (data != response.end() && data->is_object() && !data->empty()) {
        // A reply with {"data": {"title": {"message": "Too long"}}, "message": "Failed"} gives
        // "Too long". Only the first field is looked at; if it has no text message, the general
        // "Failed" is used.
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
