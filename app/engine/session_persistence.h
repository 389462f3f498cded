#pragma once
// Where the persisted sign-in lives. "pb_auth" keeps its JSON shape {"token", "model"} in the
// preferences file, but the token itself goes to the secret store: the file is readable by anyone
// who can read the user's config, the token is a password equivalent.
#include <memory>
#include <string>

#include "platform/backend/auth_store.h"
#include "platform/storage/preferences_store.h"

namespace korvel {

inline constexpr const char* kAuthKey = "pb_auth";

// The "pb_auth" text with the real token put back in, "" when absent.
Task<std::string> loadPersistedSession(std::shared_ptr<PreferencesStore> preferences);

// The save and clear operations for the auth store, with `initial` as its starting text.
AuthStore::Persistence sessionPersistence(std::shared_ptr<PreferencesStore> preferences, std::string initial);

}  // namespace korvel
