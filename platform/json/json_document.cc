#include "platform/json/json_document.h"

#include <cstring>
#include <optional>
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

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at `p`, or -1.
long escapedUnit(const char* p, const char* end) {
  if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return -1;
  long unit = 0;
  for (int i = 2; i < 6; ++i) {
    int h = hexValue(p[i]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

}  // namespace

std::optional<std::string> withLoneSurrogatesReplaced(std::string_view text) {
  std::optional<std::string> out;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* p = begin;
  // Backslashes appear only inside strings, so a plain scan finds every escape.
  while ((p = static_cast<const char*>(std::memchr(p, '\\', size_t(end - p))))) {
    long unit = escapedUnit(p, end);
    if (unit < 0) {
      p += (end - p >= 2) ? 2 : 1;  // any other escape, "\\" included
      continue;
    }
    bool high = unit >= 0xD800 && unit <= 0xDBFF;
    bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high) {
      long next = escapedUnit(p + 6, end);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        p += 12;
        continue;
      }
    }
    if (high || low) {
      // Same length as the escape it replaces, so offsets stay put.
      if (!out) out.emplace(text);
      out->replace(size_t(p - begin), 6, "\\uFFFD");
    }
    p += 6;
  }
  return out;
}

nlohmann::json parseJsonDocument(std::string_view text, size_t maxDepth) {
  if (nestingDepth(text, maxDepth) > maxDepth)
    throw FormatError("JSON nested deeper than " + std::to_string(maxDepth) + " levels");
  // A text cut mid-character by a JavaScript server leaves half a surrogate pair behind.
  std::optional<std::string> repaired = withLoneSurrogatesReplaced(text);
  if (repaired) text = *repaired;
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
