/*
 * Turns one member of a call's JSON arguments into a C++ value after checking that it is present
 * and of the expected kind. The readers share one lookup and one mismatch error, so the message of
 * either failure names the method and the key.
 */
#include "platform/plugins/plugin_args.h"

namespace korvel::plugins {

namespace {
// The reference points into args, so args has to outlive it. Arguments that are not an object
// count as missing the member.
const nlohmann::json& member(const nlohmann::json& args, const std::string& method, const char* key) {
  if (!args.is_object() || !args.contains(key))
    throw ArgumentError(method + ": missing argument \"" + key + "\"");
  return args.at(key);
}
[[noreturn]] void wrongKind(const std::string& method, const char* key, const char* expected,
                            const nlohmann::json& got) {
  throw ArgumentError(method + ": \"" + key + "\": expected " + expected + ", got " + got.dump());
}
}  // namespace

bool requireBool(const nlohmann::json& args, const std::string& method, const char* key) {
  const auto& v = member(args, method, key);
  if (!v.is_boolean()) wrongKind(method, key, "a boolean", v);
  return v.get<bool>();
}

long long requireInt(const nlohmann::json& args, const std::string& method, const char* key) {
  const auto& v = member(args, method, key);
  // The JSON kind decides, not the value: 3 passes, while 3.0 is held as a floating-point number
  // and is refused.
  if (!v.is_number_integer()) wrongKind(method, key, "a whole number", v);
  return v.get<long long>();
}

std::string requireString(const nlohmann::json& args, const std::string& method, const char* key) {
  const auto& v = member(args, method, key);
  if (!v.is_string()) wrongKind(method, key, "a string", v);
  return v.get<std::string>();
}

std::optional<std::string> optionalString(const nlohmann::json& args, const std::string& method,
                                          const char* key) {
  if (!args.is_object() || !args.contains(key) || args.at(key).is_null()) return std::nullopt;
  return requireString(args, method, key);
}

}  // namespace korvel::plugins
