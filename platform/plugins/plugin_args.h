#pragma once
// Strict readers for the JSON arguments of plugin methods: a missing or mistyped member fails
// the call with a message that names it.
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace korvel::plugins {

class ArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

bool requireBool(const nlohmann::json& args, const std::string& method, const char* key);
long long requireInt(const nlohmann::json& args, const std::string& method, const char* key);
std::string requireString(const nlohmann::json& args, const std::string& method, const char* key);
// Absent or null gives nothing; any other kind than a string fails.
std::optional<std::string> optionalString(const nlohmann::json& args, const std::string& method,
                                          const char* key);

}  // namespace korvel::plugins
