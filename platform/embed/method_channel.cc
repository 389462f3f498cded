#include "platform/embed/method_channel.h"

namespace korvel::embed {

MethodNotImplemented::MethodNotImplemented(const std::string& method, const std::string& channel)
    : std::runtime_error(channel.empty() ? "Method not implemented: " + method
                                         : "Method not implemented: " + method + " on channel " + channel),
      _method(method),
      _channel(channel) {}

Task<nlohmann::json> MethodChannel::invoke(std::string method, nlohmann::json args) {
  // Copies, so that the channel may change handler (or go away) while this call is awaited.
  std::string channel = _name;
  Handler handler = _handler;
  if (!handler) throw MethodNotImplemented(method, channel);
  try {
    co_return co_await handler(method, args);
  } catch (const MethodNotImplemented& e) {
    if (!e.channel().empty()) throw;
    throw MethodNotImplemented(e.method(), channel);
  }
}

}  // namespace korvel::embed
