#pragma once
// A desktop service stand-in on a D-Bus bus (usually a private session bus): it owns a well-known
// name and serves one interface at one object path from a thread of its own, as the real service
// answers from its own process, so code that waits on the bus from the main loop still gets its
// answer.
#include <gio/gio.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace korvel::test {

class BusServiceStandIn {
 public:
  // Answers one call, on the stand-in's thread: it must return a value or an error on `invocation`.
  using Handler = std::function<void(const std::string& method, GVariant* params, GDBusMethodInvocation* invocation)>;

  // Connects to the bus at `address`, serves the one interface of `introspectionXml` at `objectPath`
  // and asks for `name`; returns when it owns the name or has failed to (see owned() and error()).
  BusServiceStandIn(std::string address, std::string name, std::string objectPath, std::string introspectionXml,
                    Handler handler);
  ~BusServiceStandIn();
  BusServiceStandIn(const BusServiceStandIn&) = delete;
  BusServiceStandIn& operator=(const BusServiceStandIn&) = delete;

  bool owned() const { return _owned; }
  const std::string& error() const { return _error; }

 private:
  void serve();
  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                     GDBusMethodInvocation* invocation, gpointer self);

  std::string _address, _name, _path, _xml;
  Handler _handler;
  std::mutex _mutex;
  std::condition_variable _ready;
  bool _settled = false, _owned = false;
  std::string _error;
  GMainContext* _context = nullptr;
  GMainLoop* _loop = nullptr;
  std::thread _thread;
};

}  // namespace korvel::test
