#include "platform/json/json_document.h"

#include <string>

namespace korvel {
namespace {

// Deepest bracket nesting outside strings; stops counting once past `limit`.
size_t nestingDepth(std::string_view text, size_t limit) {
  size_t depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > limit) return deepest;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return deepest;
}

}  // namespace

nlohmann::json parseJsonDocument(std::string_view text, size_t maxDepth) {
  if (nestingDepth(text, maxDepth) > maxDepth)
    throw FormatError("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
  try {
    return nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    throw FormatError(std::string("invalid JSON: ") + e.what());
  }
}

nlohmann::json parseJsonObject(std::string_view text, size_t maxDepth) {
  nlohmann::json doc = parseJsonDocument(text, maxDepth);
  if (!doc.is_object())
    throw FormatError(std::string("expected a JSON object, got ") + doc.type_name());
  return doc;
}

}  // namespace korvel
