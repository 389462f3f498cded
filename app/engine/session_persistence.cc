#include "app/engine/session_persistence.h"

#include <nlohmann/json.hpp>

#include "platform/json/json_document.h"
#include "platform/storage/secret_store.h"

namespace korvel {

namespace {
constexpr const char* kTokenSecret = "pb_auth.token";

// The stored "pb_auth" text is outside text: through the capped reader, null when unreadable.
nlohmann::json readStored(const std::string& text) {
  try {
    return parseJsonObject(text);
  } catch (const FormatError&) {
    return nullptr;
  }
}

std::string withoutToken(const nlohmann::json& parsed) {
  nlohmann::ordered_json out;
  out["token"] = "";
  out["model"] = parsed.contains("model") ? parsed["model"] : nlohmann::json::object();
  return out.dump();
}
}  // namespace

Task<std::string> loadPersistedSession(std::shared_ptr<PreferencesStore> preferences) {
  auto text = preferences->getString(kAuthKey).value_or("");
  if (text.empty()) co_return text;
  auto parsed = readStored(text);
  if (!parsed.is_object()) co_return std::string();  // unreadable: signed out, as the store would read it
  bool hasToken = parsed.contains("token") && parsed["token"].is_string() && !parsed["token"].get<std::string>().empty();
  if (!hasToken && preferences->secrets()) {
    if (auto token = co_await preferences->secrets()->lookup(kTokenSecret)) {
      parsed["token"] = *token;
      co_return parsed.dump();
    }
  }
  // A token still in the file (older form) is moved to the secret store by the first save.
  co_return text;
}

AuthStore::Persistence sessionPersistence(std::shared_ptr<PreferencesStore> preferences, std::string initial) {
  AuthStore::Persistence p;
  p.initial = std::move(initial);
  p.save = [preferences](std::string text) -> Task<void> {
    auto parsed = readStored(text);
    if (!parsed.is_object()) co_return;
    std::string token = parsed.value("token", std::string());
    if (preferences->secrets()) {
      co_await preferences->secrets()->store(kTokenSecret, token);
      co_await preferences->setString(kAuthKey, withoutToken(parsed));
    } else {
      co_await preferences->setString(kAuthKey, text);
    }
  };
  p.clear = [preferences]() -> Task<void> { co_await preferences->clear(); };
  return p;
}

}  // namespace korvel
