#include "platform/json/json_document.h"

#include <cstring>
#include <string>

namespace korvel {
namespace {

// Deepest bracket nesting outside strings; stops counting once past `limit`. Strings are
// skipped with memchr: this runs before every parse and must stay cheap beside it.
size_t nestingDepth(std::string_view text, size_t limit) {
  const char* p = text.data();
  const char* end = p + text.size();
  size_t depth = 0, deepest = 0;
  while (p < end) {
    char c = *p++;
    if (c == '"') {
      for (;;) {
        auto* q = static_cast<const char*>(std::memchr(p, '"', size_t(end - p)));
        if (!q) return deepest;  // unterminated: the parser will refuse it
        size_t backslashes = 0;
        for (const char* r = q; r > p && r[-1] == '\\'; --r) ++backslashes;
        p = q + 1;
        if (backslashes % 2 == 0) break;
      }
    } else if (c == '[' || c == '{') {
      if (++depth > deepest && (deepest = depth) > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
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
