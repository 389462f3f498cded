/*
 * Builds the exception for a failed backend call, keeping its details as fields and as a single
 * line of JSON in what().
 */
#include "platform/backend/client_exception.h"

namespace korvel {

// The base class is initialised first, so textForm() reads the arguments before the members move
// them away.
ClientException::ClientException(std::string url, int statusCode, nlohmann::json response, bool isAbort,
                                 std::string originalError)
    : std::runtime_error(textForm(url, statusCode, response, isAbort, originalError)),
      _url(std::move(url)),
      _statusCode(statusCode),
      _response(response.is_object() ? std::move(response) : nlohmann::json::object()),
      _isAbort(isAbort),
      _originalError(std::move(originalError)) {}

std::string ClientException::textForm(const std::string& url, int statusCode, const nlohmann::json& response,
                                      bool isAbort, const std::string& originalError) {
  nlohmann::ordered_json map;
  map["url"] = url;
  map["isAbort"] = isAbort;
  map["statusCode"] = statusCode;
  map["response"] = response.is_object() ? response : nlohmann::json::object();
  map["originalError"] = originalError.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(originalError);
  // Invalid UTF-8 is replaced, since a strict dump would throw while this exception is being
  // built.
  return "ClientException: " + map.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace korvel
