#pragma once
// A failed backend call: a reply with a status above 399, or a transport failure (status 0).
#include <nlohmann/json.hpp>

#include <exception>
#include <stdexcept>
#include <string>

namespace korvel {

class ClientException : public std::runtime_error {
 public:
  ClientException(std::string url, int statusCode, nlohmann::json response, bool isAbort = false,
                  std::string originalError = {});

  const std::string& url() const { return _url; }
  int statusCode() const { return _statusCode; }
  // The reply body when it was a JSON map, else an empty map.
  const nlohmann::json& response() const { return _response; }
  bool isAbort() const { return _isAbort; }
  const std::string& originalError() const { return _originalError; }
  // The transport failure behind a status-0 exception (an HttpError), kept so a screen can tell a
  // silent server from an unreachable one; null otherwise.
  std::exception_ptr cause() const { return _cause; }
  void setCause(std::exception_ptr cause) { _cause = std::move(cause); }

 private:
  static std::string textForm(const std::string& url, int statusCode, const nlohmann::json& response, bool isAbort,
                              const std::string& originalError);
  std::string _url;
  int _statusCode;
  nlohmann::json _response;
  bool _isAbort;
  std::string _originalError;
  std::exception_ptr _cause;
};

}  // namespace korvel
