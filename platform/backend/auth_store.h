#pragma once
// The backend session: token and user record in memory, change events to listeners, and
// persistence through three operations handed in by the owner (initial text, save, clear), whose
// writes are queued and run one after another in the order of the changes.
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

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
  // When the current token was obtained (seconds since the epoch); nothing for one read back from
  // storage, whose age is unknown.
  std::optional<double> received() const { return _received; }
  // The token has lived half its span: now > received + (exp - received) / 2. A token of unknown
  // age is due at once; no token, or one without "exp", never.
  bool refreshDue(double now) const;

  void save(std::string token, nlohmann::json record);
  void clear();

  using Listener = std::function<void(const AuthEvent&)>;
  class Subscription;
  // Listens until the returned subscription is dropped (it may outlive the store).
  [[nodiscard]] Subscription subscribe(Listener listener);

  // Ends when every persistence write queued so far has run.
  Task<void> flush() { return _writes.drain(); }

  // The "exp" of a token (seconds since the epoch), or nothing when the token has none readable.
  static std::optional<double> tokenExpiry(const std::string& token);
  // The token and record of a persisted text; nothing when the text is absent or unreadable.
  static std::optional<std::pair<std::string, nlohmann::json>> readPersistedText(const std::string& text);
  // The JSON text persisted for a session.
  static std::string persistedText(const std::string& token, const nlohmann::json& record);

 private:
  void notify();

  std::string _token;
  std::optional<double> _received;
  nlohmann::json _record = nlohmann::json::object();
  Persistence _persistence;
  struct Listeners {
    std::map<int, Listener> byId;
    int nextId = 1;
  };
  std::shared_ptr<Listeners> _listeners = std::make_shared<Listeners>();
  SerialQueue _writes;
};

class AuthStore::Subscription {
 public:
  Subscription() = default;
  ~Subscription() { reset(); }
  Subscription(Subscription&& o) noexcept : _listeners(std::move(o._listeners)), _id(std::exchange(o._id, 0)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      _listeners = std::move(o._listeners);
      _id = std::exchange(o._id, 0);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  void reset() {
    if (auto l = _listeners.lock()) l->byId.erase(_id);
    _listeners.reset();
    _id = 0;
  }
  explicit operator bool() const { return _id != 0 && !_listeners.expired(); }

 private:
  friend class AuthStore;
  Subscription(std::weak_ptr<Listeners> listeners, int id) : _listeners(std::move(listeners)), _id(id) {}
  std::weak_ptr<Listeners> _listeners;
  int _id = 0;
};

}  // namespace korvel
