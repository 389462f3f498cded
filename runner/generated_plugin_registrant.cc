/*
 * Registers the plugins by walking a fixed table of names and functions. For each row the registry
 * is asked for a registrar under that name, and the row's function is called with it.
 */
#include "runner/generated_plugin_registrant.h"

#include "platform/plugins/file_selector_plugin.h"
#include "platform/plugins/media_player_libraries_plugin.h"
#include "platform/plugins/screen_info_plugin.h"
#include "platform/plugins/sqlite_libraries_plugin.h"
#include "platform/plugins/url_launcher_plugin.h"
#include "platform/plugins/video_output_plugin.h"
#include "platform/plugins/window_manager_plugin.h"

using namespace korvel::plugins;

void registerGeneratedPlugins(korvel::embed::PluginRegistry* registry) {
  struct Entry {
    const char* name;
    void (*registerWith)(korvel::embed::PluginRegistrar&);
  };
  // Rows run from top to bottom, so their order is the registration order. A new plugin needs a
  // row here that pairs its name constant with its own function.
  static const Entry plugins[] = {
      {kFileSelectorPlugin, registerFileSelectorPlugin},
      {kMediaPlayerLibrariesPlugin, registerMediaPlayerLibrariesPlugin},
      {kVideoOutputPlugin, registerVideoOutputPlugin},
      {kScreenInfoPlugin, registerScreenInfoPlugin},
      {kSqliteLibrariesPlugin, registerSqliteLibrariesPlugin},
      {kUrlLauncherPlugin, registerUrlLauncherPlugin},
      {kWindowManagerPlugin, registerWindowManagerPlugin},
  };
  for (const auto& plugin : plugins) {
    auto registrar = registry->registrarFor(plugin.name);
    plugin.registerWith(*registrar);
  }  // each registrar is released right after its registration
}
