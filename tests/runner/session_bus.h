/*
 * Runs a dbus-daemon child on a configuration written to a temporary folder, reads the address it
 * prints, and points the process environment at it while the object lives. A failed step in the
 * constructor leaves a message in error(), an empty address() and the environment unchanged, so
 * callers check error() first. The destructor undoes just the steps that were reached, judging by
 * which fields are set.
 */
#pragma once
// A private D-Bus session bus for one test, so that application registration really talks to a
// bus; the previous address is restored afterwards. The bus activates no services (an activated
// accessibility bus or keyring would outlive the test holding its output pipe open), its own output
// goes nowhere, and it is reaped before the destructor returns.
#include <glib.h>
#include <glib/gstdio.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace korvel::runner_test {

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    g_autofree gchar* dir = g_dir_make_tmp("korvel-bus-XXXXXX", nullptr);
    if (!dir) {
      _error = "no temporary folder for the bus";
      return;
    }
    _dir = dir;
    _config = _dir + "/session.conf";
    const char* config =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>\n"
        "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    if (!g_file_set_contents(_config.c_str(), config, -1, nullptr)) {
      _error = "could not write the bus configuration";
      return;
    }
    std::string configArg = "--config-file=" + _config;
    // With --nofork the spawned pid stays the daemon's own, so the destructor's signals reach it.
    // The address goes to descriptor 1, which is the pipe read below.
    const char* argv[] = {"dbus-daemon", configArg.c_str(), "--nofork", "--print-address=1", nullptr};
    gint out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, &_pid, nullptr, &out, nullptr, &error)) {
      _error = error->message;
      g_error_free(error);
      return;
    }
    std::string address;
    char c;
    // Each byte may take up to 10 seconds, so a silent daemon can't hang the test; end of file
    // also ends the loop.
    pollfd p{out, POLLIN, 0};
    while (poll(&p, 1, 10000) == 1 && read(out, &c, 1) == 1 && c != '\n') address += c;
    close(out);
    if (address.empty()) {
      _error = "dbus-daemon printed no address";
      return;
    }
    // An unset and an empty variable both leave _previous empty, and the destructor then unsets
    // the variable.
    if (const char* previous = g_getenv("DBUS_SESSION_BUS_ADDRESS")) _previous = previous;
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), TRUE);
    _address = address;
  }
  ~PrivateSessionBus() {
    if (_pid > 0) {
      kill(_pid, SIGTERM);
      int status = 0;
      bool ended = false;
      // Polls every 10 ms for about 5 seconds, then falls back to SIGKILL. The waitpid calls work
      // because the spawn flags left reaping to this class.
      for (int waited = 0; waited < 5000 && !ended; waited += 10) {
        ended = waitpid(_pid, &status, WNOHANG) == _pid;
        if (!ended) g_usleep(10000);
      }
      if (!ended) {
        kill(_pid, SIGKILL);
        waitpid(_pid, &status, 0);
      }
      g_spawn_close_pid(_pid);
    }
    // _address is assigned last in the constructor, so a non-empty value means the environment was
    // changed.
    if (!_address.empty()) {
      if (_previous.empty()) g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
      else g_setenv("DBUS_SESSION_BUS_ADDRESS", _previous.c_str(), TRUE);
    }
    if (!_config.empty()) g_remove(_config.c_str());
    if (!_dir.empty()) g_rmdir(_dir.c_str());
  }
  // A copy would stop the same process and restore the environment twice.
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& address() const { return _address; }
  const std::string& error() const { return _error; }
  // The processes the bus daemon started (service activation); "" when none.
  std::string children() const {
    std::string path = "/proc/" + std::to_string(_pid) + "/task/" + std::to_string(_pid) + "/children";
    g_autofree gchar* text = nullptr;
    if (_pid <= 0 || !g_file_get_contents(path.c_str(), &text, nullptr, nullptr)) return "";
    // g_strstrip trims in place; the text is copied into the returned string before g_autofree
    // releases it.
    return g_strstrip(text);
  }

 private:
  GPid _pid = 0;
  std::string _dir, _config, _address, _error, _previous;
};

}  // namespace korvel::runner_test
