#include "platform/plugins/media_player_libraries_plugin.h"

#include <mpv/client.h>

#include <clocale>
#include <stdexcept>
#include <string>

namespace korvel::plugins {

namespace {
nlohmann::json checkLibmpv() {
  // libmpv refuses to create a handle under any other numeric locale.
  std::setlocale(LC_NUMERIC, "C");
  mpv_handle* handle = mpv_create();
  if (!handle) throw std::runtime_error("libmpv: mpv_create failed");
  // No configuration files or terminal of the user's: this handle only proves the library works.
  mpv_set_option_string(handle, "config", "no");
  mpv_set_option_string(handle, "terminal", "no");
  mpv_set_option_string(handle, "vo", "null");
  mpv_set_option_string(handle, "ao", "null");
  int rc = mpv_initialize(handle);
  mpv_terminate_destroy(handle);
  if (rc < 0) throw std::runtime_error(std::string("libmpv: mpv_initialize failed: ") + mpv_error_string(rc));
  unsigned long version = mpv_client_api_version();
  return {{"clientApiVersion", std::to_string(version >> 16) + "." + std::to_string(version & 0xffff)},
          {"ready", true}};
}
}  // namespace

void registerMediaPlayerLibrariesPlugin(embed::PluginRegistrar& registrar) {
  std::setlocale(LC_NUMERIC, "C");
  registrar.channel(kMediaPlayerLibrariesChannel)
      .setHandler([](const std::string& method, const nlohmann::json&) -> Task<nlohmann::json> {
        if (method != "ensureInitialized") throw embed::MethodNotImplemented(method);
        co_return checkLibmpv();
      });
}

}  // namespace korvel::plugins
