#pragma once
// A screen or service holds an Alive; work it started keeps a Watch and checks it after every
// co_await, so answers for things that are gone are dropped.
#include <memory>

namespace korvel {

class Alive {
 public:
  class Watch {
   public:
    explicit Watch(std::weak_ptr<const bool> w) : _w(std::move(w)) {}
    explicit operator bool() const { return !_w.expired(); }
    bool alive() const { return !_w.expired(); }

   private:
    std::weak_ptr<const bool> _w;
  };
  Alive() : _token(std::make_shared<const bool>(true)) {}
  Alive(const Alive&) = delete;
  Alive& operator=(const Alive&) = delete;
  Watch watch() const { return Watch(_token); }
  // Drops every outstanding watch early (for a dispose that precedes destruction).
  void kill() { _token.reset(); }

 private:
  std::shared_ptr<const bool> _token;
};

}  // namespace korvel
