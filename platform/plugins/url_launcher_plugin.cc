/*
 * Answers three desktop requests arriving on a plugin channel: whether a URL has a default
 * handler, opening a URL, and showing a path in the file manager. The channel's handler passes
 * each call to one coroutine, which picks the operation by method name and reads its argument
 * strictly. Showing a path tries the session bus on a worker first and falls back to the same
 * launch step that opens URLs. Failures leave as exceptions.
 */
#include "platform/plugins/url_launcher_plugin.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <stdexcept>

#include "platform/core/async.h"
#include "platform/core/log.h"
#include "platform/plugins/plugin_args.h"

namespace korvel::plugins {

namespace {
// Text that is no absolute URL answers false here, whereas launch throws for it: "example.com/a"
// has no scheme, so it stops at the first check.
bool canLaunch(const std::string& url) {
  if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
  g_autofree gchar* scheme = g_uri_parse_scheme(url.c_str());
  if (!scheme) return false;
  if (g_ascii_strcasecmp(scheme, "file") == 0) {
    g_autoptr(GFile) file = g_file_new_for_uri(url.c_str());
    g_autoptr(GFileInfo) info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                  G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (!info || !g_file_info_get_content_type(info)) return false;
    // TRUE accepts only applications that can take URIs, not just local paths.
    g_autoptr(GAppInfo) app = g_app_info_get_default_for_type(g_file_info_get_content_type(info), TRUE);
    return app != nullptr;
  }
  g_autoptr(GAppInfo) app = g_app_info_get_default_for_uri_scheme(scheme);
  return app != nullptr;
}

void launch(const std::string& url) {
  if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr))
    throw ArgumentError("launch: not an absolute URL: " + url);
  // Given a parent window, GTK 3 launches asynchronously and reports success even when nothing
  // can open the URL; without one it answers with the real outcome, on the same display.
  GError* error = nullptr;
  if (!gtk_show_uri_on_window(nullptr, url.c_str(), GDK_CURRENT_TIME, &error)) {
    // Copied before g_clear_error frees the text.
    std::string message = error ? error->message : "the URL could not be opened";
    g_clear_error(&error);
    throw std::runtime_error(message);
  }
}

// The file manager's own call picks the file out; false when there is no session bus or no file
// manager that answers it. Blocking: run off the main loop.
bool showItemsOverBus(const std::string& uri) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  const gchar* uris[] = {uri.c_str(), nullptr};
  // "^as" reads the null-terminated array above, and the last "s" is an empty startup id. After
  // 10000 ms without a reply the call fails, and the caller opens the folder instead.
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                "org.freedesktop.FileManager1", "ShowItems",
                                                g_variant_new("(^ass)", uris, ""), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    log(std::string("No file manager took the file: ") + (error ? error->message : "no answer"));
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

// For "/a/b.txt" the folder is "/a". It must exist, but the file need not: when it is missing, the
// bus call is skipped and only "/a" is opened.
Task<bool> showInFolder(std::string path) {
  if (!g_path_is_absolute(path.c_str())) throw ArgumentError("showInFolder: not an absolute path: " + path);
  g_autofree gchar* folder = g_path_get_dirname(path.c_str());
  if (!g_file_test(folder, G_FILE_TEST_IS_DIR)) throw std::runtime_error(std::string("The folder is gone: ") + folder);
  if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    g_autofree gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string fileUri = uri ? uri : "";
    if (!fileUri.empty() && co_await runOnWorker([fileUri] { return showItemsOverBus(fileUri); })) co_return true;
  }
  g_autofree gchar* folderUri = g_filename_to_uri(folder, nullptr, nullptr);
  launch(folderUri ? folderUri : "");
  co_return true;
}

// Both parameters are taken by value so the coroutine keeps its own copies while showInFolder is
// suspended.
Task<nlohmann::json> handle(std::string method, nlohmann::json args) {
  if (method == "showInFolder") co_return co_await showInFolder(requireString(args, method, "path"));
  if (method == "canLaunch") co_return canLaunch(requireString(args, method, "url"));
  if (method == "launch") {
    launch(requireString(args, method, "url"));
    co_return true;
  }
  throw embed::MethodNotImplemented(method);
}
}  // namespace

void registerUrlLauncherPlugin(embed::PluginRegistrar& registrar) {
  registrar.channel(kUrlLauncherChannel)
      .setHandler([](const std::string& method, const nlohmann::json& args) {
        return handle(method, args);
      });
}

}  // namespace korvel::plugins
