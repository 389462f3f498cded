#include "platform/plugins/media_player_libraries_plugin.h"

#include "platform/core/async.h"

#include <gmodule.h>
#include <mpv/client.h>

#include <clocale>
#include <stdexcept>
#include <string>

namespace korvel::plugins {

namespace {

// libmpv and the codec libraries behind it are loaded here, when the app asks, rather than
// linked into the platform library: the window comes up without waiting for them.
struct Libmpv {
  decltype(&mpv_create) create = nullptr;
  decltype(&mpv_set_option_string) setOptionString = nullptr;
  decltype(&mpv_initialize) initialize = nullptr;
  decltype(&mpv_terminate_destroy) terminateDestroy = nullptr;
  decltype(&mpv_error_string) errorString = nullptr;
  decltype(&mpv_client_api_version) clientApiVersion = nullptr;
};

const Libmpv& loadLibmpv() {
  static Libmpv lib;
  static std::string error;
  static bool tried = false;
  if (!tried) {
    tried = true;
    GModule* module = nullptr;
    for (const char* name : {"libmpv.so.2", "libmpv.so.1", "libmpv.so"}) {
      module = g_module_open(name, G_MODULE_BIND_LAZY);
      if (module) break;
    }
    if (!module) {
      error = std::string("libmpv: ") + g_module_error();
    } else {
      g_module_make_resident(module);
      auto sym = [&](const char* n, auto& fn) {
        gpointer p = nullptr;
        if (!g_module_symbol(module, n, &p) || !p) error = std::string("libmpv: missing ") + n;
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
      };
      sym("mpv_create", lib.create);
      sym("mpv_set_option_string", lib.setOptionString);
      sym("mpv_initialize", lib.initialize);
      sym("mpv_terminate_destroy", lib.terminateDestroy);
      sym("mpv_error_string", lib.errorString);
      sym("mpv_client_api_version", lib.clientApiVersion);
    }
  }
  if (!error.empty()) throw std::runtime_error(error);
  return lib;
}

nlohmann::json checkLibmpv() {
  const Libmpv& mpv = loadLibmpv();
  // libmpv refuses to create a handle under any other numeric locale.
  std::setlocale(LC_NUMERIC, "C");
  mpv_handle* handle = mpv.create();
  if (!handle) throw std::runtime_error("libmpv: mpv_create failed");
  // No configuration files or terminal of the user's: this handle only proves the library works.
  mpv.setOptionString(handle, "config", "no");
  mpv.setOptionString(handle, "terminal", "no");
  mpv.setOptionString(handle, "vo", "null");
  mpv.setOptionString(handle, "ao", "null");
  int rc = mpv.initialize(handle);
  mpv.terminateDestroy(handle);
  if (rc < 0) throw std::runtime_error(std::string("libmpv: mpv_initialize failed: ") + mpv.errorString(rc));
  unsigned long version = mpv.clientApiVersion();
  return {{"clientApiVersion", std::to_string(version >> 16) + "." + std::to_string(version & 0xffff)},
          {"ready", true}};
}
}  // namespace

void registerMediaPlayerLibrariesPlugin(embed::PluginRegistrar& registrar) {
  std::setlocale(LC_NUMERIC, "C");
  registrar.channel(kMediaPlayerLibrariesChannel)
      .setHandler([](const std::string& method, const nlohmann::json&) -> Task<nlohmann::json> {
        if (method != "ensureInitialized") throw embed::MethodNotImplemented(method);
        // Loading libmpv and its codecs takes a while; the window keeps drawing meanwhile.
        auto check = [] { return checkLibmpv(); };
        co_return co_await runOnWorker(check);
      });
}

}  // namespace korvel::plugins
