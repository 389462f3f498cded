#pragma once
#include "platform/embed/plugin_registrar.h"

namespace korvel::plugins {

inline constexpr const char* kUrlLauncherPlugin = "UrlLauncherPlugin";
inline constexpr const char* kUrlLauncherChannel = "korvel/url_launcher";

// "canLaunch" {"url"} → whether the desktop has a default handler for the URL's scheme (for
//   file URLs: for the file's content type).
// "launch" {"url"} → true once handed to the desktop's default handler; fails with the desktop's
//   error text when it cannot be opened, and for text that is not an absolute URL.
void registerUrlLauncherPlugin(embed::PluginRegistrar& registrar);

}  // namespace korvel::plugins
