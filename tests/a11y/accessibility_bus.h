/*
 * Brings up a private bus in the constructor and takes it down in the destructor. The steps build
 * on each other: a folder with the configuration, the daemon, its address in the environment, the
 * registry that inherits that address, and a wait until the registry owns its name. The first step
 * to fail records a message and ends the start, so callers check up() before using the bus. The
 * environment variable is process-wide and has to be set before GTK looks for it.
 */
#pragma once
// An accessibility bus of the test's own: a dbus-daemon of the accessibility type and the AT-SPI
// registry on it, found by GTK and by the reading client through AT_SPI_BUS_ADDRESS. The bus
// activates nothing (an activated service would outlive the test), and both processes are stopped
// and reaped before the destructor returns.
#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace korvel::a11y_test {

class AccessibilityBus {
 public:
  // Also runs after a start that failed half way: each field tells whether its step was reached.
  // The registry is a client of the daemon, so it stops first.
  ~AccessibilityBus() {
    stop(_registry);
    stop(_daemon);
    if (!_address.empty()) g_unsetenv("AT_SPI_BUS_ADDRESS");
    if (!_dir.empty()) {
      g_remove((_dir + "/accessibility.conf").c_str());
      // g_rmdir removes only an empty folder, so the configuration file goes before it.
      g_rmdir(_dir.c_str());
    }
  }
  AccessibilityBus() { start(); }
  // A copy would stop the same processes and remove the same folder a second time.
  AccessibilityBus(const AccessibilityBus&) = delete;
  AccessibilityBus& operator=(const AccessibilityBus&) = delete;

  // An empty message stands for success, so fail() must be given some text.
  bool up() const { return _error.empty(); }
  const std::string& error() const { return _error; }

 private:
  // Even a test that crashes leaves neither behind.
  static void dieWithTest(gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); }
  bool start() {
    g_autofree gchar* dir = g_dir_make_tmp("korvel-a11y-XXXXXX", nullptr);
    if (!dir) return fail("no temporary folder for the bus");
    _dir = dir;
    std::string config = _dir + "/accessibility.conf";
    const char* text =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>accessibility</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>\n"
        "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    if (!g_file_set_contents(config.c_str(), text, -1, nullptr)) return fail("could not write the bus configuration");
    std::string configArg = "--config-file=" + config;
    // With --nofork the daemon stays our direct child, so `_daemon` is the process to signal and
    // reap; it prints the address to descriptor 1, the pipe read through `out`.
    const char* daemon[] = {"dbus-daemon", configArg.c_str(), "--nofork", "--print-address=1", nullptr};
    gint out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(daemon), nullptr,
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL),
                                  dieWithTest, nullptr, &_daemon, nullptr, &out, nullptr, &error))
      return fail(std::string("dbus-daemon: ") + error->message, error);
    // The daemon prints its address once it listens.
    std::string line;
    // Reads byte by byte and blocks until the newline. A daemon that exits early closes the pipe,
    // which ends the loop with an empty line.
    char c = 0;
    while (read(out, &c, 1) == 1 && c != '\n') line += c;
    close(out);
    if (line.empty()) return fail("dbus-daemon printed no address");
    _address = line;
    // Set before the registry is spawned, because the child gets a copy of the environment at that
    // moment.
    g_setenv("AT_SPI_BUS_ADDRESS", _address.c_str(), TRUE);

    const char* registry[] = {KORVEL_ATSPI_REGISTRYD, nullptr};
    if (!g_spawn_async(nullptr, const_cast<gchar**>(registry), nullptr,
                       GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                       dieWithTest, nullptr, &_registry, &error))
      return fail(std::string("at-spi2-registryd: ") + error->message, error);
    if (!waitForRegistry()) return fail("the AT-SPI registry did not come up on the bus");
    return true;
  }
  // Takes ownership of `error`. Callers build `why` from its message first, as a copy, so freeing
  // it here is fine.
  bool fail(std::string why, GError* error = nullptr) {
    if (error) g_error_free(error);
    _error = std::move(why);
    return false;
  }
  static void stop(GPid& pid) {
    // Zero means never started or already reaped; kill() with 0 would signal the test's whole
    // process group.
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    // A process that ignores the request is killed after ten seconds.
    for (int i = 0; i < 200; ++i) {
      // WNOHANG returns 0 while the process still runs, so only its own pid ends the wait.
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = 0;
        return;
      }
      g_usleep(50 * 1000);
    }
    kill(pid, SIGKILL);
    // Blocks until the killed process is reaped, so no zombie stays behind.
    waitpid(pid, &status, 0);
    pid = 0;
  }
  // Generous: the registry may start slowly on a loaded machine.
  bool waitForRegistry() {
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        _address.c_str(), GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
      g_error_free(error);
      return false;
    }
    bool owned = false;
    // 1200 rounds of 50 ms make up to 60 seconds of sleep, plus the time the calls take.
    for (int i = 0; i < 1200 && !owned; ++i) {
      // The daemon itself answers this, even while the registry is absent. The call consumes the
      // floating argument variant.
      GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "NameHasOwner",
                                                    g_variant_new("(s)", "org.a11y.atspi.Registry"),
                                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
      // A failed call leaves `reply` null and counts as not owned yet, so the loop tries again.
      if (reply) {
        gboolean has = FALSE;
        g_variant_get(reply, "(b)", &has);
        g_variant_unref(reply);
        owned = has;
      }
      if (!owned) g_usleep(50 * 1000);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return owned;
  }

  std::string _dir, _address, _error;
  GPid _daemon = 0, _registry = 0;
};

}  // namespace korvel::a11y_test
