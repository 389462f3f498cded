#pragma once
// A named channel between the app and a native half: the app invokes methods by name with a JSON
// argument; the handler answers with a JSON value or throws, and the failure re-throws at the
// caller's co_await.
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "platform/core/task.h"

namespace korvel::embed {

// Thrown to the caller when nobody serves the method (no handler yet, or the handler does not
// know it). Handlers throw it with just the method; the channel fills in its own name.
class MethodNotImplemented : public std::runtime_error {
 public:
  explicit MethodNotImplemented(const std::string& method, const std::string& channel = "");
  const std::string& method() const { return _method; }
  const std::string& channel() const { return _channel; }

 private:
  std::string _method;
  std::string _channel;
};

class MethodChannel {
 public:
  using Handler =
      std::function<Task<nlohmann::json>(const std::string& method, const nlohmann::json& args)>;

  explicit MethodChannel(std::string name) : _name(std::move(name)) {}
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  const std::string& name() const { return _name; }

  // Replaces the handler; an empty one removes it. Calls already running keep the old one.
  void setHandler(Handler handler) { _handler = std::move(handler); }
  bool hasHandler() const { return bool(_handler); }

  Task<nlohmann::json> invoke(std::string method, nlohmann::json args = nullptr);

 private:
  std::string _name;
  Handler _handler;
};

}  // namespace korvel::embed
