/*
 * Cleans and checks form text by Unicode character rather than by byte. The rules built here
 * return a message for a bad text and nothing for a good one. Text that is not valid UTF-8 is
 * never decoded: trimming hands it back unchanged, the address check refuses it, and domain
 * lowering falls back to ASCII.
 */
#include "app/features/auth/text_rules.h"

#include <glib.h>

#include <vector>

namespace korvel {
namespace {

// The two extra code points, the byte order mark and the Mongolian vowel separator, are format
// characters in current Unicode, so g_unichar_isspace does not count them.
bool isSpace(gunichar c) { return g_unichar_isspace(c) || c == 0xFEFF || c == 0x180E; }

}  // namespace

std::string trimmed(const std::string& text) {
  if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return text;
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  while (begin < end && isSpace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  // Steps back a whole character at a time, since the last byte may be the tail of a longer one.
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (!prev || !isSpace(g_utf8_get_char(prev))) break;
    end = prev;
  }
  return std::string(begin, end);
}

std::string withLowerCaseDomain(const std::string& text) {
  auto at = text.rfind('@');
  if (at == std::string::npos) return text;
  std::string out = text.substr(0, at + 1);
  gchar* domain = g_utf8_validate(text.c_str() + at + 1, -1, nullptr) ? g_utf8_strdown(text.c_str() + at + 1, -1)
                                                                        : g_ascii_strdown(text.c_str() + at + 1, -1);
  out += domain;
  g_free(domain);
  return out;
}

std::string genericMessage(const std::string& hint) {
  gchar* lower = g_utf8_strdown(hint.c_str(), -1);
  std::string message = std::string("Please enter your ") + lower;
  g_free(lower);
  return message;
}

TextRule requiredText(std::string message) {
  return [message = std::move(message)](const std::string& text) -> std::optional<std::string> {
    if (trimmed(text).empty()) return message;
    return std::nullopt;
  };
}

namespace {
bool labelOk(const std::vector<gunichar>& label) {
  // The empty test must stay first, because front() and back() need an element. A doubled dot, as
  // in "a@b..com", gives such an empty label.
  if (label.empty() || label.front() == '-' || label.back() == '-') return false;
  for (gunichar c : label)
    if (c != '-' && !g_unichar_isalpha(c) && !g_unichar_isdigit(c) && !g_unichar_ismark(c)) return false;
  // A mark goes with a letter before it, never first.
  return !g_unichar_ismark(label.front());
}
}  // namespace

bool looksLikeEmail(const std::string& text) {
  if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return false;
  auto at = text.find('@');
  if (at == std::string::npos || at == 0 || text.find('@', at + 1) != std::string::npos) return false;
  for (const char* p = text.c_str(); p < text.c_str() + at; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (isSpace(c) || g_unichar_iscntrl(c)) return false;
  }
  std::vector<std::vector<gunichar>> labels(1);
  for (const char* p = text.c_str() + at + 1; *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (c == '.') labels.emplace_back();
    else labels.back().push_back(c);
  }
  if (labels.size() < 2 || labels.back().size() < 2) return false;
  for (const auto& label : labels)
    if (!labelOk(label)) return false;
  return true;
}

}  // namespace korvel
