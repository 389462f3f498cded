#pragma once
#include "platform/embed/plugin_registrar.h"

namespace korvel::plugins {

inline constexpr const char* kUrlLauncherPlugin = "UrlLauncherPlugin";
inline constexpr const char* kUrlLauncherChannel = "korvel/url_launcher";

// "canLaunch" {"url"} → whether the desktop has a default handler for the URL's scheme (for
//   file URLs: for the file's content type).
// "launch" {"url"} → true once handed to the desktop's default handler; fails with the desktop's
//   error text when it cannot be opened, and for text that is not an absolute URL.
// "showInFolder" {"path"} → true once the desktop's file manager shows the folder holding the
//   absolute path, with the file picked out when it exists and the file manager offers that
//   (org.freedesktop.FileManager1); otherwise the folder is opened with its default handler.
//   Fails with the desktop's error text when neither works.
void registerUrlLauncherPlugin(embed::PluginRegistrar& registrar);

}  // namespace korvel::plugins
