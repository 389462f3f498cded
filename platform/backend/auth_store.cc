/*
 * Holds one session in memory and passes on each change in a fixed order. save() and clear() first
 * update the fields, then queue a persistence write, then tell the listeners, so a listener sees
 * the new state while the write may still be waiting. Loading a persisted session goes through the
 * same save().
 */
#include "platform/backend/auth_store.h"

#include <glib.h>

#include <ctime>
#include <vector>

#include "platform/core/log.h"
#include "platform/backend/session_text.h"

namespace korvel {

AuthStore::AuthStore(Persistence persistence) : _persistence(std::move(persistence)) {
  auto session = readPersistedText(_persistence.initial);
  if (!session) return;
  // Loading saves straight back, which rewrites the persisted text in its current form.
  save(std::move(session->first), std::move(session->second));
  // For a loaded token save() has just stamped the current time, which says nothing about its real
  // age. Without this reset refreshDue() would count from the program's start.
  _received.reset();
}

std::optional<std::pair<std::string, nlohmann::json>> AuthStore::readPersistedText(const std::string& text) {
  return readSessionText(text);
}

std::optional<double> AuthStore::tokenExpiry(const std::string& token) { return tokenExpiryOf(token); }

bool AuthStore::isValid() const {
  auto exp = tokenExpiry(_token);
  return exp && *exp > double(std::time(nullptr));
}

bool AuthStore::refreshDue(double now) const {
  auto exp = tokenExpiry(_token);
  if (_token.empty() || !exp) return false;
  if (!_received) return true;
  // A token received at 1000 that expires at 5000 is due once now passes 3000.
  return now > *_received + (*exp - *_received) / 2;
}

std::string AuthStore::persistedText(const std::string& token, const nlohmann::json& record) {
  nlohmann::ordered_json out;
  out["token"] = token;
  out["model"] = record.is_object() ? record : nlohmann::json::object();
  return out.dump();
}

void AuthStore::save(std::string token, nlohmann::json record) {
  // A save of the same token (the user's own record updated) keeps its age.
  if (token != _token) _received = double(g_get_real_time()) / G_USEC_PER_SEC;
  _token = std::move(token);
  _record = record.is_object() ? std::move(record) : nlohmann::json::object();
  if (_persistence.save) {
    auto text = persistedText(_token, _record);
    // The queued task owns copies of the operation and the text, so a later save() cannot change
    // what this write stores.
    auto saveOp = _persistence.save;
    spawn(_writes.enqueue([saveOp, text]() -> Task<void> { co_await saveOp(text); }));
  }
  notify();
}

void AuthStore::clear() {
  _token.clear();
  _received.reset();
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
  // Walking a copy keeps the loop valid when a listener unsubscribes. The lookup in the live map
  // skips one dropped earlier in the same round, and one added meanwhile waits for the next
  // change.
  auto copy = listeners->byId;
  for (auto& [id, fn] : copy)
    if (listeners->byId.count(id)) fn(event);
}

}  // namespace korvel
