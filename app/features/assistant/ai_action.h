#pragma once
// An assistant action as the backend's "ai_action" collection keeps it.
#include <nlohmann/json.hpp>

#include <string>

namespace korvel {

struct AiAction {
  std::string id;
  std::string title;
  std::string description;
  // Missing or non-text fields read as the empty text.
  static AiAction fromJson(const nlohmann::json& j);
};

}  // namespace korvel
