#pragma once
// The backend session: token and user record in memory, change events to listeners, and
// persistence through three operations handed in by the owner (initial text, save, clear), whose
// writes are queued and run one after another in the order of the changes.
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <string>

#include "platform/core/serial_queue.h"
#include "platform/core/task.h"

namespace korvel {

struct AuthEvent {
  std::string token;
  nlohmann::json record;  // null when the session was cleared
};

class AuthStore {
 public:
  struct Persistence {
    std::string initial;                                  // the persisted text, "" when absent
    std::function<Task<void>(std::string text)> save;     // writes the JSON text {"token","model"}
    std::function<Task<void>()> clear;                    // clears the whole store behind it
  };

  AuthStore() = default;
  explicit AuthStore(Persistence persistence);
  AuthStore(const AuthStore&) = delete;
  AuthStore& operator=(const AuthStore&) = delete;

  const std::string& token() const { return _token; }
  const nlohmann::json& record() const { return _record; }
  // A token of three dot-separated parts whose middle part has an "exp" in the future.
  bool isValid() const;

  void save(std::string token, nlohmann::json record);
  void clear();

  using Listener = std::function<void(const AuthEvent&)>;
  int subscribe(Listener listener);
  void unsubscribe(int id);

  // Ends when every persistence write queued so far has run.
  Task<void> flush() { return _writes.drain(); }

  // The "exp" of a token (seconds since the epoch), or nothing when the token has none readable.
  static std::optional<double> tokenExpiry(const std::string& token);
  // The JSON text persisted for a session.
  static std::string persistedText(const std::string& token, const nlohmann::json& record);

 private:
  void notify();

  std::string _token;
  nlohmann::json _record = nlohmann::json::object();
  Persistence _persistence;
  std::map<int, Listener> _listeners;
  int _nextId = 1;
  SerialQueue _writes;
};

}  // namespace korvel
