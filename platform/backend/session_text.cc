#include "platform/backend/session_text.h"

#include <glib.h>

#include <cmath>
#include <vector>

#include "platform/json/json_document.h"

namespace korvel {

std::optional<std::pair<std::string, nlohmann::json>> readSessionText(const std::string& text) {
  if (text.empty()) return std::nullopt;
  nlohmann::json parsed;
  try {
    // A stored text nested too deep for the parser's stack is as unusable as one that is not JSON.
    parsed = parseJsonObject(text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  std::string token;
  if (auto it = parsed.find("token"); it != parsed.end() && it->is_string()) token = it->get<std::string>();
  nlohmann::json record = nlohmann::json::object();
  if (auto it = parsed.find("model"); it != parsed.end() && it->is_object()) record = std::move(*it);
  return std::make_pair(std::move(token), std::move(record));
}

std::optional<double> tokenExpiryOf(const std::string& token) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t dot = token.find('.', start);
    parts.push_back(token.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  // base64url without padding → standard base64 with padding.
  std::string b64 = parts[1];
  for (char& c : b64) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  while (b64.size() % 4) b64 += '=';
  gsize len = 0;
  guchar* raw = g_base64_decode(b64.c_str(), &len);
  std::string text(reinterpret_cast<char*>(raw), len);
  g_free(raw);
  nlohmann::json payload;
  try {
    payload = parseJsonObject(text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  auto it = payload.find("exp");
  if (it == payload.end()) return std::nullopt;
  double v;
  if (it->is_number()) {
    v = it->get<double>();
  } else if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    char* end = nullptr;
    v = g_ascii_strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // "inf" or "nan" would make a token valid forever or compare as nothing at all.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace korvel
