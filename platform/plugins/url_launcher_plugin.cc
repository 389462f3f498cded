/*
 * Asks GIO whether the desktop has an application for a URL and hands URLs to GTK for opening.
 * Both requests read the same "url" argument and test it with the same GLib validity check, but a
 * bad URL is a plain false for one and an error for the other.
 */
#include "platform/plugins/url_launcher_plugin.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <stdexcept>

#include "platform/plugins/plugin_args.h"

namespace korvel::plugins {

namespace {
bool canLaunch(const std::string& url) {
  // An absolute URI is required: "docs/a.html" has no scheme and fails here.
  if (!g_uri_is_valid(url.c_str(), G_URI_FLAGS_NONE, nullptr)) return false;
  g_autofree gchar* scheme = g_uri_parse_scheme(url.c_str());
  if (!scheme) return false;
  if (g_ascii_strcasecmp(scheme, "file") == 0) {
    g_autoptr(GFile) file = g_file_new_for_uri(url.c_str());
    g_autoptr(GFileInfo) info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                  G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (!info || !g_file_info_get_content_type(info)) return false;
    // TRUE restricts the search to applications that accept URIs.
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
    // The text is copied first because g_clear_error frees it.
    std::string message = error ? error->message : "the URL could not be opened";
    g_clear_error(&error);
    throw std::runtime_error(message);
  }
}

Task<nlohmann::json> handle(std::string method, nlohmann::json args) {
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
