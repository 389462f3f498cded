// Round-trips through the native halves the runner registers, on a real window under X.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <mpv/client.h>
#include <sqlite3.h>

#include <clocale>
#include <cstdio>
#include <fstream>

#include <glib/gstdio.h>

#include <mutex>

#include "platform/plugins/plugin_args.h"
#include "tests/runner/gui_fixture.h"
#include "tests/runner/session_bus.h"
#include "tests/support/bus_service_stand_in.h"

using namespace korvel;
using namespace korvel::runner_test;
using nlohmann::json;

// Every test builds its own HostedView, so window and view state do not carry over. State of the
// process does, such as a loaded libmpv or the numeric locale.
class RunnerPlugins : public ::testing::Test {
 protected:
  // Runs once before the first test. HostedView constructs a Gtk::Window, which needs the display
  // opened and gtkmm initialised first.
  static void SetUpTestSuite() { requireDisplay(); }
};

TEST_F(RunnerPlugins, SqliteReportsTheLibraryTheProcessUses) {
  HostedView hosted;
  json info = hosted.call("korvel/sqlite_libraries", "initialize");

  // Asked of the engine itself, not of the header the plugin was compiled against.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "select sqlite_version()", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // The text belongs to the statement, so it is copied into a string before sqlite3_finalize
  // releases it.
  std::string version = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);

  EXPECT_EQ(info.at("version"), version);
  int major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(version.c_str(), "%d.%d.%d", &major, &minor, &patch), 3);
  // SQLite packs its version as one number with three digits each for minor and patch: 3.45.1
  // becomes 3045001.
  EXPECT_EQ(info.at("versionNumber"), major * 1000000 + minor * 1000 + patch);
  EXPECT_TRUE(info.at("sourceId").is_string());
  // blockOn passes the failure of the call on to the caller as an exception, so an unknown method
  // shows up here by its type.
  EXPECT_THROW(hosted.call("korvel/sqlite_libraries", "open"), embed::MethodNotImplemented);
}

TEST_F(RunnerPlugins, MediaPlayerLibrariesLoadLibmpvOnlyWhenAskedAndThenCreateAHandle) {
  HostedView hosted;
  // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking does not
  // load it. A successful call still adds a reference, which dlclose gives back.
  auto libmpvMapped = [] {
    void* h = dlopen("libmpv.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (h) dlclose(h);
    return h != nullptr;
  };
  // The start-up step leaves libmpv and its codecs out of the process.
  EXPECT_EQ(hosted.call("korvel/media_player_libraries", "ensureInitialized"), (json{{"loaded", false}}));
  // Holds only while nothing earlier in this process has loaded libmpv, so a test that does so
  // must not run before this one in the same process.
  EXPECT_FALSE(libmpvMapped());

  // GTK or the app may set the user's locale after registration; libmpv refuses anything but "C".
  std::setlocale(LC_NUMERIC, "C.UTF-8");
  json info = hosted.call("korvel/media_player_libraries", "load");
  EXPECT_TRUE(libmpvMapped());
  EXPECT_EQ(info.at("ready"), true);
  // The macro keeps the major version in the upper 16 bits and the minor in the lower 16: 0x20001
  // reads as "2.1".
  EXPECT_EQ(info.at("clientApiVersion"), std::to_string(MPV_CLIENT_API_VERSION >> 16) + "." +
                                             std::to_string(MPV_CLIENT_API_VERSION & 0xffff));
  // A null locale only queries. The test set C.UTF-8 just before "load", so "C" here means that
  // call switched it back.
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  // Once loaded, every later call has the same answer at once.
  EXPECT_EQ(hosted.call("korvel/media_player_libraries", "load"), info);
  EXPECT_EQ(hosted.call("korvel/media_player_libraries", "ensureInitialized"), (json{{"loaded", true}}));
}

TEST_F(RunnerPlugins, VideoOutputFindsGlOnAShownWindowAndNotWithoutOne) {
  HostedView hosted;
  json shown = hosted.call("korvel/video_output", "isGlAvailable");
  ASSERT_EQ(shown.at("available"), true) << shown.dump();
  EXPECT_GE(shown.at("major").get<int>(), 2);
  EXPECT_FALSE(shown.at("renderer").get<std::string>().empty());

  // A view that is in no window has nothing to draw on.
  auto* loose = Gtk::manage(new embed::EngineView(testProject()));
  registerGeneratedPlugins(loose);
  // HostedView::call reaches only its own view's channels, so the loose view is called directly.
  json none = blockOn(loose->channel("korvel/video_output").invoke("isGlAvailable"));
  EXPECT_EQ(none.at("available"), false);
  EXPECT_TRUE(none.at("error").is_string());
  delete loose;  // never parented, so still ours
}

TEST_F(RunnerPlugins, ScreenInfoDescribesTheDisplayAndFollowsThePointer) {
  HostedView hosted;
  json monitors = hosted.call("korvel/screen_info", "getMonitors");
  ASSERT_TRUE(monitors.is_array());
  ASSERT_GE(monitors.size(), 1u);
  // Xvfb has one screen-sized monitor.
  GdkWindow* root = gdk_get_default_root_window();
  EXPECT_EQ(monitors[0].at("geometry"),
            (json{{"x", 0}, {"y", 0}, {"width", gdk_window_get_width(root)}, {"height", gdk_window_get_height(root)}}));
  EXPECT_EQ(monitors[0].at("scaleFactor"), 1);
  EXPECT_EQ(monitors[0].at("index"), 0);
  EXPECT_EQ(hosted.call("korvel/screen_info", "getWindowMonitor"), 0);

  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  // Two different points, so a constant or stale position cannot pass both rounds.
  for (auto [x, y] : {std::pair{17, 29}, std::pair{321, 123}}) {
    gdk_device_warp(pointer, gdk_screen_get_default(), x, y);
    // Waits until the X server has processed the warp; without it the position could be read
    // before the pointer moved.
    gdk_display_sync(gdk_display_get_default());
    EXPECT_EQ(hosted.call("korvel/screen_info", "getCursorPosition"), (json{{"x", x}, {"y", y}}));
  }
}

TEST_F(RunnerPlugins, WindowManagerStatesRoundTripAndBadArgumentsFail) {
  HostedView hosted;
  const char* wm = "korvel/window_manager";
  EXPECT_EQ(hosted.call(wm, "ensureInitialized"), nullptr);
  struct Toggle {
    const char* get;
    const char* set;
  } toggles[] = {{"isAlwaysOnTop", "setAlwaysOnTop"}, {"isVisibleOnAllWorkspaces", "setVisibleOnAllWorkspaces"}};
  // Each toggle goes false, true, false through its setter and is read back after every step, so
  // the bad requests below start from a known false.
  for (const auto& t : toggles) {
    EXPECT_EQ(hosted.call(wm, t.get), false) << t.get;
    hosted.call(wm, t.set, {{"value", true}});
    EXPECT_EQ(hosted.call(wm, t.get), true) << t.get;
    hosted.call(wm, t.set, {{"value", false}});
    EXPECT_EQ(hosted.call(wm, t.get), false) << t.get;
    // A string, a number, a missing key and no arguments at all. Only a real JSON boolean counts;
    // 1 is not taken as true.
    for (json bad : {json{{"value", "true"}}, json{{"value", 1}}, json::object(), json(nullptr)})
      EXPECT_THROW(hosted.call(wm, t.set, bad), plugins::ArgumentError) << t.set << " " << bad.dump();
    // Both "true" and 1 would have switched the state on had they been converted, so a false here
    // shows they were not applied.
    EXPECT_EQ(hosted.call(wm, t.get), false) << "a refused request changes nothing";
  }
  EXPECT_THROW(hosted.call(wm, "maximize"), embed::MethodNotImplemented);
}

TEST_F(RunnerPlugins, WindowManagerHidesTheTitleBarOfEitherStyle) {
  // Without a header bar the title bar is the window's decoration; with one it is a GTK widget
  // inside the window. Hiding acts on a different property in each case, so the checks differ too.
  for (bool headerBar : {false, true}) {
    HostedView hosted(true, headerBar);
    const char* wm = "korvel/window_manager";
    GtkWindow* w = hosted.window->gobj();
    EXPECT_EQ(hosted.call(wm, "getTitleBarStyle"), "normal");
    hosted.call(wm, "setTitleBarStyle", {{"style", "hidden"}});
    EXPECT_EQ(hosted.call(wm, "getTitleBarStyle"), "hidden");
    if (headerBar) {
      EXPECT_FALSE(gtk_widget_get_visible(gtk_window_get_titlebar(w)));
    } else {
      EXPECT_FALSE(gtk_window_get_decorated(w));
    }
    hosted.call(wm, "setTitleBarStyle", {{"style", "normal"}});
    EXPECT_TRUE(headerBar ? gtk_widget_get_visible(gtk_window_get_titlebar(w)) : gtk_window_get_decorated(w));
    // Checked for both styles: a window with a header bar must also end up decorated after the
    // round trip.
    EXPECT_TRUE(gtk_window_get_decorated(w));
    EXPECT_THROW(hosted.call(wm, "setTitleBarStyle", {{"style", "transparent"}}), plugins::ArgumentError);
  }
}

TEST_F(RunnerPlugins, WindowManagerMovesAndResizesTheWindow) {
  HostedView hosted;
  const char* wm = "korvel/window_manager";
  // This is the default size HostedView gives its window, so changing it there changes the
  // expected numbers here.
  EXPECT_EQ(hosted.call(wm, "getSize"), (json{{"width", 1280}, {"height", 720}}));
  hosted.call(wm, "setSize", {{"width", 800}, {"height", 600}});
  hosted.call(wm, "setPosition", {{"x", 40}, {"y", 50}});
  // Resizing and moving are requests that the X side answers later, so both values are polled
  // while the main loop runs instead of being read once.
  EXPECT_TRUE(pumpUntil(
      [&] {
        return hosted.call(wm, "getSize") == json{{"width", 800}, {"height", 600}} &&
               hosted.call(wm, "getPosition") == json{{"x", 40}, {"y", 50}};
      },
      3000))
      << hosted.call(wm, "getSize").dump() << " " << hosted.call(wm, "getPosition").dump();
  // A zero width, a missing height and a fractional width are each refused.
  for (json bad : {json{{"width", 0}, {"height", 600}}, json{{"width", 800}}, json{{"width", 1.5}, {"height", 2}}})
    EXPECT_THROW(hosted.call(wm, "setSize", bad), plugins::ArgumentError) << bad.dump();
}

TEST_F(RunnerPlugins, UrlLauncherRefusesWhatItCannotOpen) {
  HostedView hosted;
  const char* ch = "korvel/url_launcher";
  // For canLaunch an unusable string is an ordinary answer of false, not an error. A bare file
  // path counts as unusable too, as it has no scheme.
  for (const char* url : {"not a url", "", "korvel-no-such-scheme://item/1", "/etc/passwd"})
    EXPECT_EQ(hosted.call(ch, "canLaunch", {{"url", url}}), false) << url;
  EXPECT_THROW(hosted.call(ch, "launch", {{"url", "not a url"}}), plugins::ArgumentError);
  EXPECT_THROW(hosted.call(ch, "launch", {{"url", "korvel-no-such-scheme://item/1"}}), std::runtime_error);
  // The value is a well-formed URL but sits under the wrong key, so the required "url" is missing.
  EXPECT_THROW(hosted.call(ch, "canLaunch", {{"link", "https://example.org"}}), plugins::ArgumentError);
}

TEST_F(RunnerPlugins, ShowInFolderHandsTheFileToTheDesktopsFileManager) {
  PrivateSessionBus bus;
  ASSERT_TRUE(bus.error().empty()) << bus.error();
  std::mutex mutex;
  std::vector<std::string> picked;
  // Declared after the mutex and the list, so it is destroyed before them; its handler holds both
  // by reference.
  test::BusServiceStandIn files(
      bus.address(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
      "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>",
      [&](const std::string& method, GVariant* params, GDBusMethodInvocation* invocation) {
        if (method == "ShowItems") {
          GVariantIter* uris = nullptr;
          const gchar* startup = nullptr;
          // The iterator is allocated here and must be freed below. The &s string is borrowed from
          // params and must not be.
          g_variant_get(params, "(as&s)", &uris, &startup);
          std::lock_guard lock(mutex);
          for (const gchar* uri; g_variant_iter_next(uris, "&s", &uri);) picked.push_back(uri);
          g_variant_iter_free(uris);
        }
        // Sent for any method, since a caller waiting for a reply would otherwise hang until its
        // timeout.
        g_dbus_method_invocation_return_value(invocation, nullptr);
      });
  ASSERT_TRUE(files.owned()) << files.error();
  HostedView hosted;
  const char* ch = "korvel/url_launcher";
  g_autofree gchar* dir = g_dir_make_tmp("korvel-folder-XXXXXX", nullptr);
  // The space and the # must be escaped in a URI, as %20 and %23. An unescaped # would start a
  // fragment and cut the name short.
  std::string path = std::string(dir) + "/Film (2) #1.mp4";
  ASSERT_TRUE(g_file_set_contents(path.c_str(), "x", 1, nullptr));
  EXPECT_EQ(hosted.call(ch, "showInFolder", {{"path", path}}), true);
  {
    g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::lock_guard lock(mutex);
    // Comparing the whole list also shows that exactly one file was handed over, once.
    EXPECT_EQ(picked, std::vector<std::string>{uri});
  }
  EXPECT_THROW(hosted.call(ch, "showInFolder", {{"path", "relative/file.mp4"}}), plugins::ArgumentError);
  EXPECT_THROW(hosted.call(ch, "showInFolder", {{"path", std::string(dir) + "/gone/file.mp4"}}), std::runtime_error);
  g_unlink(path.c_str());
  g_rmdir(dir);
}

namespace {
// Runs the main loop until a file chooser is mapped and returns null on timeout, so callers must
// check. A dialog still mapped from an earlier request would match as well.
GtkFileChooser* waitForChooser() {
  GtkFileChooser* found = nullptr;
  pumpUntil(
      [&] {
        GList* tops = gtk_window_list_toplevels();
        for (GList* l = tops; l; l = l->next)
          if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            found = GTK_FILE_CHOOSER(l->data);
        // The caller owns the list but not the windows in it, so only the list is freed.
        g_list_free(tops);
        return found != nullptr;
      },
      5000);
  return found;
}

// Asks the filter directly about a name; no such file has to exist. The contains flags tell GTK
// which fields are filled in, and no MIME type is given, so a rule based on one cannot match.
bool filterAccepts(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains = GtkFileFilterFlags(GTK_FILE_FILTER_DISPLAY_NAME | GTK_FILE_FILTER_FILENAME);
  info.display_name = name;
  info.filename = name;
  return gtk_file_filter_filter(filter, &info);
}

// Outcome of a call running in the background. The coroutine writes to it by reference, so it must
// outlive the call; result and error are meaningful once done is true.
struct Pending {
  bool done = false;
  json result;
  std::string error;
};

// Starts the call without waiting for it. The answer comes only after the dialog is dealt with,
// and the test itself does that, so blockOn here would never return.
void start(HostedView& hosted, const std::string& method, json args, Pending& p) {
  // The lambda captures nothing because its closure is gone once this statement ends, while a
  // coroutine's parameters live on in its frame. Method and arguments are therefore passed by
  // value; the channel and the result are references and must stay alive.
  spawn([](embed::MethodChannel& ch, std::string m, json a, Pending& out) -> Task<void> {
    try {
      out.result = co_await ch.invoke(m, a);
    } catch (const std::exception& e) {
      out.error = e.what();
    }
    // Set last and on both paths, so a waiting test also wakes up when the call fails.
    out.done = true;
  }(hosted.view->channel("korvel/file_selector"), method, std::move(args), p));
}
}  // namespace

TEST_F(RunnerPlugins, FileSelectorOpensWithFiltersAndAnswersThePickedPathOrNull) {
  HostedView hosted;
  g_autofree gchar* dir = g_dir_make_tmp("runner-files-XXXXXX", nullptr);
  std::string pdf = std::string(dir) + "/Report.final.PDF";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // dialog opens.
  std::ofstream(pdf) << "%PDF-1.4\n";

  json args = {{"title", "Choose a document"},
               {"initialDirectory", dir},
               {"acceptedTypeGroups",
                {{{"label", "Documents"}, {"extensions", {"pdf", ".epub"}}},
                 {{"label", "Images"}, {"mimeTypes", {"image/png"}}}}}};
  Pending picked;
  start(hosted, "openFile", args, picked);
  GtkFileChooser* chooser = waitForChooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Choose a document");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)), hosted.window->gobj());
  // The returned list is the caller's, but the filters belong to the chooser, so g_slist_free
  // releases only the list.
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  ASSERT_EQ(g_slist_length(filters), 2u);
  auto* documents = GTK_FILE_FILTER(filters->data);
  EXPECT_STREQ(gtk_file_filter_get_name(documents), "Documents");
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->next->data)), "Images");
  // Matching ignores case, and the extension may be given with or without its dot: "Book.ePub"
  // matches ".epub".
  for (const char* name : {"a.pdf", "REPORT.PDF", "Book.ePub"}) EXPECT_TRUE(filterAccepts(documents, name)) << name;
  // Only the end of the name counts, and it needs the dot, so neither "a.pdf.txt" nor a file named
  // just "pdf" passes.
  for (const char* name : {"a.pdf.txt", "pdf", "a.png"}) EXPECT_FALSE(filterAccepts(documents, name)) << name;
  g_slist_free(filters);

  gtk_file_chooser_select_filename(chooser, pdf.c_str());
  // The chooser loads the folder asynchronously, so the selection takes effect later. Accepting
  // before it reports the path could return no file.
  ASSERT_TRUE(pumpUntil([&] {
    g_autofree gchar* f = gtk_file_chooser_get_filename(chooser);
    return f && pdf == f;
  }));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(pumpUntil([&] { return picked.done; }));
  EXPECT_EQ(picked.error, "");
  EXPECT_EQ(picked.result, pdf);

  Pending cancelled;
  start(hosted, "getSavePath", {{"initialDirectory", dir}, {"suggestedName", "notes.txt"}}, cancelled);
  chooser = waitForChooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
  g_autofree gchar* suggested = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(suggested, "notes.txt");
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(pumpUntil([&] { return cancelled.done; }));
  EXPECT_EQ(cancelled.error, "");
  // Cancelling is an answer, not an error. Since result starts out null, this check means
  // something only together with done and the empty error above.
  EXPECT_EQ(cancelled.result, nullptr);

  Pending bad;
  // The extensions are a plain string instead of a list. The call must end by itself, with no
  // dialog to answer, and its message must name the offending field.
  start(hosted, "openFile", {{"acceptedTypeGroups", {{{"extensions", "pdf"}}}}}, bad);
  ASSERT_TRUE(pumpUntil([&] { return bad.done; }));
  EXPECT_NE(bad.error.find("extensions"), std::string::npos) << bad.error;

  std::remove(pdf.c_str());
  // g_rmdir removes only an empty directory, so the file has to go first.
  g_rmdir(dir);
}
