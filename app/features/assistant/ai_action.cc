/*
 * Builds assistant actions from backend JSON, turning unexpected shapes into empty texts.
 */
#include "app/features/assistant/ai_action.h"

namespace korvel {
namespace {
std::string textOf(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

AiAction AiAction::fromJson(const nlohmann::json& j) {
  // Anything but an object gives an action with all three texts empty.
  if (!j.is_object()) return {};
  return {textOf(j, "id"), textOf(j, "title"), textOf(j, "description")};
}

}  // namespace korvel
