#include "platform/backend/auth_store.h"

#include <glib.h>

#include <cmath>
#include <ctime>
#include <vector>

#include "platform/core/log.h"
#include "platform/json/json_document.h"

namespace korvel {

AuthStore::AuthStore(Persistence persistence) : _persistence(std::move(persistence)) {
  auto session = readPersistedText(_persistence.initial);
  if (!session) return;
  // Loading saves straight back, which rewrites the persisted text in its current form.
  save(std::move(session->first), std::move(session->second));
}

std::optional<std::pair<std::string, nlohmann::json>> AuthStore::readPersistedText(const std::string& text) {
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

std::optional<double> AuthStore::tokenExpiry(const std::string& token) {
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
    if (s.empty() || end == s.c_str() || *end != '\0') return std::nullopt;
  } else {
    return std::nullopt;
  }
  // "inf" or "nan" would make a token valid forever or compare as nothing at all.
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

bool AuthStore::isValid() const {
  auto exp = tokenExpiry(_token);
  return exp && *exp > double(std::time(nullptr));
}

std::string AuthStore::persistedText(const std::string& token, const nlohmann::json& record) {
  nlohmann::ordered_json out;
  out["token"] = token;
  out["model"] = record.is_object() ? record : nlohmann::json::object();
  return out.dump();
}

void AuthStore::save(std::string token, nlohmann::json record) {
  _token = std::move(token);
  _record = record.is_object() ? std::move(record) : nlohmann::json::object();
  if (_persistence.save) {
    auto text = persistedText(_token, _record);
    auto saveOp = _persistence.save;
    spawn(_writes.enqueue([saveOp, text]() -> Task<void> { co_await saveOp(text); }));
  }
  notify();
}

void AuthStore::clear() {
  _token.clear();
  _record = nlohmann::json::object();
  if (_persistence.clear) {
    auto clearOp = _persistence.clear;
    spawn(_writes.enqueue([clearOp]() -> Task<void> { co_await clearOp(); }));
  }
  notify();
}

AuthStore::Subscription AuthStore::subscribe(Listener listener) {
  int id = _listeners->nextId++;
  _listeners->byId.emplace(id, std::move(listener));
  return Subscription(_listeners, id);
}

void AuthStore::notify() {
  AuthEvent event{_token, _token.empty() && _record.empty() ? nlohmann::json(nullptr) : _record};
  // Listeners may unsubscribe while being told.
  auto listeners = _listeners;
  auto copy = listeners->byId;
  for (auto& [id, fn] : copy)
    if (listeners->byId.count(id)) fn(event);
}

}  // namespace korvel
