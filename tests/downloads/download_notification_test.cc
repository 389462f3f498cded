// Download notifications through GNotification on a private session bus, answered by a
// notification server stand-in: "Downloading" with the file and its percentage, then "Download
// finished", one notification per task, none with an action that opens the file.
#include <gtest/gtest.h>

#include <mutex>

#include "app/features/downloads/download_service.h"
#include "platform/core/log.h"
#include "tests/downloads/downloads_fixture.h"
#include "tests/runner/session_bus.h"
#include "tests/support/bus_service_stand_in.h"

using namespace korvel;
using namespace korvel::testing;
using korvel::peers::DownloadServer;
using korvel::peers::ServedFile;

namespace {

// The desktop's notification server: records what it was asked to show.
class NotificationServer {
 public:
  // One entry per Notify call, in arrival order. An update that replaces a notification adds
  // another entry with the same id, so the list is a history of calls and not what is on screen
  // now.
  struct Shown {
    // The caller sends replaces, this server answers with id; they are equal whenever replaces is
    // not 0.
    guint32 replaces = 0, id = 0;
    std::string summary, body;
    std::vector<std::string> actions;
    bool suppressSound = false;
    std::string soundName;
  };

  // The in arguments of Notify declared here add up to (susssasa{sv}i), the tuple that answer()
  // unpacks, so the XML and that format string must change together.
  explicit NotificationServer(std::string address)
      : _service(std::move(address), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                 "<node><interface name='org.freedesktop.Notifications'>"
                 "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
                 "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                 "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
                 "<arg type='u' direction='out'/></method>"
                 "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
                 "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
                 "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
                 "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
                 "<signal name='NotificationClosed'><arg type='u'/><arg type='u'/></signal>"
                 "<signal name='ActionInvoked'><arg type='u'/><arg type='s'/></signal>"
                 "</interface></node>",
                 [this](const std::string& method, GVariant* params, GDBusMethodInvocation* invocation) {
                   answer(method, params, invocation);
                 }) {}
  bool owned() const { return _service.owned(); }
  const std::string& error() const { return _service.error(); }
  // Returns a copy made under the lock, so a test can walk it while further calls arrive on the
  // service's thread.
  std::vector<Shown> shown() {
    std::lock_guard lock(_mutex);
    return _shown;
  }

 private:
  // Runs on the service's thread and holds the lock for the whole call. Each branch answers the
  // invocation exactly once; a branch that did not would leave the caller waiting until its call
  // timed out.
  void answer(const std::string& name, GVariant* params, GDBusMethodInvocation* invocation) {
    std::lock_guard lock(_mutex);
    if (name == "Notify") {
      const gchar *app, *icon, *summary, *body;
      guint32 replaces = 0;
      GVariantIter* actions = nullptr;
      GVariant* hints = nullptr;
      gint32 timeout = 0;
      // The & strings are borrowed from params and are copied into s before the answer goes out.
      // The actions iterator and the hints variant are handed over to this method, which is why
      // both are released below.
      g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
      Shown s;
      s.replaces = replaces;
      s.summary = summary;
      s.body = body;
      const gchar* a;
      while (g_variant_iter_next(actions, "&s", &a)) s.actions.push_back(a);
      g_variant_iter_free(actions);
      // A gboolean and not a bool: the "b" format writes a whole gint through the pointer.
      gboolean suppress = FALSE;
      const gchar* sound = nullptr;
      // A lookup that finds no such key, or one of another type, leaves its variable alone, so a
      // missing hint keeps the default in Shown.
      if (g_variant_lookup(hints, "suppress-sound", "b", &suppress)) s.suppressSound = suppress;
      // The sound name points into hints, so it has to be copied before the unref.
      if (g_variant_lookup(hints, "sound-name", "&s", &sound)) s.soundName = sound;
      g_variant_unref(hints);
      // Ids start at 1, because 0 in replaces means a new notification. A first call with replaces
      // 0 gets 1, its update with replaces 1 gets 1 again, and the next new one gets 2.
      s.id = replaces ? replaces : ++_next;
      _shown.push_back(s);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", s.id));
    } else if (name == "GetCapabilities") {
      const gchar* caps[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
    } else if (name == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "stand-in", "korvel", "1", "1.2"));
    } else {
      // Reached by CloseNotification, which has no out arguments, so null stands for an empty
      // reply. Closing removes nothing from the list.
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  // Guards the list and the id counter, which are written on the service's thread while the test's
  // thread reads the list.
  std::mutex _mutex;
  std::vector<Shown> _shown;
  guint32 _next = 0;
  // Last: its thread stops before what it writes to goes.
  test::BusServiceStandIn _service;
};

}  // namespace

TEST(DownloadNotifications, RunningThenFinishedInOneNotificationPerTask) {
  runner_test::PrivateSessionBus bus;
  ASSERT_TRUE(bus.error().empty()) << bus.error();
  NotificationServer notifications(bus.address());
  ASSERT_TRUE(notifications.owned()) << notifications.error();
  // Non-unique, so the application does not negotiate with another instance of the same id and
  // every test process is its own primary.
  GApplication* app = g_application_new("media.korvel.DownloadNotificationTest", G_APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(g_application_register(app, nullptr, nullptr));

  TempDir dir;
  DownloadServer server;
  // Long enough (about 2 s) for a held progress update to go out between start and finish.
  server.serve("/a.pdf", ServedFile{.body = DownloadServer::pattern(1 << 20, 1), .chunkDelayMs = 70, .chunkSize = 32 * 1024});
  server.serve("/b.pdf", ServedFile{.body = DownloadServer::pattern(1000, 2)});
  DownloaderOptions options = quickOptions(dir);
  // Shorter than the 70 ms between chunks. The file is 32 chunks of 32 KB, about 2.2 s, which
  // leaves room for many updates.
  options.progressIntervalMs = 50;
  auto downloader = Downloader::create(options);
  downloader->configureNotification(std::make_shared<GioDownloadNotifier>(app), DownloadNotificationConfig{});
  StatusLog log(*downloader);
  ASSERT_TRUE(blockOn(downloader->enqueue(taskFor("a", server.url("/a.pdf"), "a.pdf"))));
  ASSERT_TRUE(log.waitFor("a", TaskStatus::complete));
  ASSERT_TRUE(blockOn(downloader->enqueue(taskFor("b", server.url("/b.pdf"), "b.pdf"))));
  ASSERT_TRUE(log.waitFor("b", TaskStatus::complete));
  // A complete status says nothing about the bus: the notice still has to reach the server's
  // thread. Since b starts only after a is complete, its finished notice is the last one to wait
  // for.
  ASSERT_TRUE(pumpUntil([&] {
    auto s = notifications.shown();
    return !s.empty() && s.back().summary == "Download finished" && s.back().body == "File: b.pdf";
  }));

  auto shown = notifications.shown();
  std::map<std::string, std::set<guint32>> idsByFile;
  bool sawPercent = false;
  for (const auto& s : shown) {
    // The first line of the body names the file and serves as the key. A body without a line
    // break, as the finished notice has, is taken whole because find gives npos.
    std::string file = s.body.substr(0, s.body.find('\n'));
    idsByFile[file].insert(s.id);
    EXPECT_TRUE(s.summary == "Downloading" || s.summary == "Download finished") << s.summary;
    EXPECT_TRUE(s.actions.empty()) << "a click must not open the file";
    if (s.summary == "Downloading" && s.body.find('%') != std::string::npos) sawPercent = true;
  }
  EXPECT_TRUE(sawPercent);
  // Ids are gathered in a set, so any number of updates under one id count once, while a
  // notification opened anew would make it two.
  EXPECT_EQ(idsByFile["File: a.pdf"].size(), 1u) << "one notification, replaced as the task moves on";
  EXPECT_EQ(idsByFile["File: b.pdf"].size(), 1u);
  EXPECT_NE(*idsByFile["File: a.pdf"].begin(), *idsByFile["File: b.pdf"].begin());
  downloader->shutdown();
  g_object_unref(app);
}

// Without a session bus: the notifier looks once, says so in one line, and goes without; GLib's
// notification backend, asked anyway, would complain at every update.
TEST(DownloadNotifications, WithoutASessionBusOneLineAndNoComplaints) {
  // Copied into a string at once, since the pointer from g_getenv may not survive the g_setenv
  // below.
  std::string previous = g_getenv("DBUS_SESSION_BUS_ADDRESS") ? g_getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/korvel-no-bus", TRUE);
  // Static because GLib takes a plain function pointer: the handler's lambda cannot capture, so it
  // can reach only static storage. The reset that follows covers a test repeated in the same
  // process.
  static int criticals = 0;
  criticals = 0;
  guint handler = g_log_set_handler("GLib-GIO", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                                    [](const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++criticals; }, nullptr);
  std::vector<std::string> lines;
  // The observer writes to lines by reference, so it has to be taken off again before this test
  // returns.
  observeLogForTesting([&](std::string_view line) { lines.emplace_back(line); });
  GApplication* app = g_application_new("media.korvel.NoBusTest", G_APPLICATION_NON_UNIQUE);
  g_application_register(app, nullptr, nullptr);

  TempDir dir;
  DownloadServer server;
  // 16 chunks 20 ms apart with a 20 ms progress interval give many updates, each a chance for a
  // complaint to show.
  server.serve("/a.pdf", ServedFile{.body = DownloadServer::pattern(256 * 1024, 1), .chunkDelayMs = 20, .chunkSize = 16 * 1024});
  DownloaderOptions options = quickOptions(dir);
  options.progressIntervalMs = 20;
  auto downloader = Downloader::create(options);
  downloader->configureNotification(std::make_shared<GioDownloadNotifier>(app, 0), DownloadNotificationConfig{});
  StatusLog log(*downloader);
  ASSERT_TRUE(blockOn(downloader->enqueue(taskFor("a", server.url("/a.pdf"), "a.pdf"))));
  ASSERT_TRUE(log.waitFor("a", TaskStatus::complete));
  // Shut down while the log handler and the observer are still in place, so that anything said on
  // the way out is counted too.
  downloader->shutdown();

  observeLogForTesting({});
  g_log_remove_handler("GLib-GIO", handler);
  g_object_unref(app);
  if (previous.empty()) g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  else g_setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), TRUE);
  EXPECT_EQ(criticals, 0);
  // Exactly one: none would mean the notifier kept quiet about it, more that it looked again at
  // later updates.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "No session bus: download notifications are off"), 1);
}

// The "Notifications" settings as the user's record holds them: Push Notifications off shows
// nothing, Sound off makes the finished notice silent; the running ones never sound.
TEST(DownloadNotifications, TheUsersPushAndSoundSettingsGovernThem) {
  runner_test::PrivateSessionBus bus;
  ASSERT_TRUE(bus.error().empty()) << bus.error();
  NotificationServer notifications(bus.address());
  ASSERT_TRUE(notifications.owned()) << notifications.error();
  GApplication* app = g_application_new("media.korvel.DownloadPreferencesTest", G_APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(g_application_register(app, nullptr, nullptr));
  TempDir dir;
  DownloadServer server;
  for (const char* path : {"/a.pdf", "/b.pdf", "/c.pdf"}) server.serve(path, ServedFile{.body = DownloadServer::pattern(4000, 1)});
  auto service = std::make_shared<DownloadService>(Downloader::create(quickOptions(dir)));
  blockOn(service->initialize(std::make_shared<GioDownloadNotifier>(app, 0)));
  AuthStore session;
  auto userWith = [](nlohmann::json notificationsConfig) {
    return nlohmann::json{{"id", "u1"}, {"collectionName", "users"}, {"config", {{"notifications", notificationsConfig}}}};
  };
  session.save("a.b.c", userWith(nlohmann::json::object()));
  // Called once; the later session.save calls alone must change what is shown.
  service->followPreferences(session);
  auto finished = [&](const std::string& file) -> std::optional<NotificationServer::Shown> {
    for (const auto& s : notifications.shown())
      if (s.summary == "Download finished" && s.body == "File: " + file) return s;
    return std::nullopt;
  };
  // The name is the path without its slash, "/a.pdf" giving "a.pdf". The ASSERT leaves only this
  // lambda, and the finished notice may still be on its way when it returns.
  auto run = [&](const std::string& id, const std::string& path) {
    blockOn(service->startDownload(taskFor(id, server.url(path), path.substr(1))));
    ASSERT_TRUE(pumpUntil([&] { return service->task(id) && service->task(id)->status == TaskStatus::complete; }));
  };

  // Nothing chosen yet: on, with its sound when finished.
  run("a", "/a.pdf");
  ASSERT_TRUE(pumpUntil([&] { return finished("a.pdf").has_value(); }));
  EXPECT_EQ(finished("a.pdf")->soundName, "complete-download");
  EXPECT_FALSE(finished("a.pdf")->suppressSound);
  for (const auto& s : notifications.shown())
    if (s.summary == "Downloading") EXPECT_TRUE(s.suppressSound) << "progress must not sound";

  // Sound off: finished, silently.
  session.save("a.b.c", userWith({{"push", true}, {"sound", false}}));
  run("b", "/b.pdf");
  ASSERT_TRUE(pumpUntil([&] { return finished("b.pdf").has_value(); }));
  EXPECT_TRUE(finished("b.pdf")->suppressSound);
  EXPECT_EQ(finished("b.pdf")->soundName, "");

  // Push Notifications off: nothing at all.
  session.save("a.b.c", userWith({{"push", false}, {"sound", true}}));
  size_t before = notifications.shown().size();
  run("c", "/c.pdf");
  // An absence cannot be waited for, so the condition is never true and the loop just runs its 300
  // ms, time for a stray notice to arrive.
  pumpUntil([] { return false; }, 300);
  EXPECT_EQ(notifications.shown().size(), before);
  service->dispose();
  g_object_unref(app);
}
