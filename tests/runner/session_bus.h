#pragma once
// A private D-Bus session bus for one test, so that application registration really talks to a
// bus; the previous address is restored afterwards.
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace korvel::runner_test {

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    gint out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                  nullptr, &_pid, nullptr, &out, nullptr, &error)) {
      _error = error->message;
      g_error_free(error);
      return;
    }
    std::string address;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') address += c;
    close(out);
    if (const char* previous = g_getenv("DBUS_SESSION_BUS_ADDRESS")) _previous = previous;
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
    _address = address;
    if (_address.empty()) _error = "dbus-daemon printed no address";
  }
  ~PrivateSessionBus() {
    if (_pid > 0) {
      kill(_pid, SIGTERM);
      g_spawn_close_pid(_pid);
    }
    if (_previous.empty()) g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else g_setenv("DBUS_SESSION_BUS_ADDRESS", _previous.c_str(), TRUE);
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& address() const { return _address; }
  const std::string& error() const { return _error; }

 private:
  GPid _pid = 0;
  std::string _address, _error, _previous;
};

}  // namespace korvel::runner_test
