#include "platform/plugins/media_player_libraries_plugin.h"

#include "platform/core/async.h"

#include <dlfcn.h>
#include <mpv/client.h>

#include <atomic>
#include <clocale>
#include <mutex>
#include <stdexcept>
#include <string>

namespace korvel::plugins {

namespace {

// libmpv and the codec libraries behind it are loaded here, when playback asks, rather than linked
// into the platform library: the window comes up without them. dlopen, not GModule: GModule's
// process-wide lock is one the main thread takes while it builds widgets.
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
  void* handle = nullptr;
  for (const char* name : {"libmpv.so.2", "libmpv.so.1", "libmpv.so"}) {
    // Never closed: libmpv's threads outlive any one player.
    handle = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (handle) break;
  }
  if (!handle) {
    const char* why = dlerror();
    error = std::string("libmpv: ") + (why ? why : "not found");
  } else {
    auto sym = [&](const char* n, auto& fn) {
      void* p = dlsym(handle, n);
      if (!p) error = std::string("libmpv: missing ") + n;
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
    };
    sym("mpv_create", lib.create);
    sym("mpv_set_option_string", lib.setOptionString);
    sym("mpv_initialize", lib.initialize);
    sym("mpv_terminate_destroy", lib.terminateDestroy);
    sym("mpv_error_string", lib.errorString);
    sym("mpv_client_api_version", lib.clientApiVersion);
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

// The one load of the process: its answer, or its failure, for every caller.
struct LoadOnce {
  std::once_flag once;
  nlohmann::json answer;
  std::string error;
  std::atomic<bool> loaded{false};
};

LoadOnce& loadOnce() {
  static LoadOnce* state = new LoadOnce;  // never destroyed: a worker may still hold it at exit
  return *state;
}

nlohmann::json loadAndCheck() {
  LoadOnce& state = loadOnce();
  // A second caller waits here, on its worker, for the first load to finish.
  std::call_once(state.once, [&] {
    try {
      state.answer = checkLibmpv();
      state.loaded = true;
    } catch (const std::exception& e) {
      state.error = e.what();
    }
  });
  if (!state.error.empty()) throw std::runtime_error(state.error);
  return state.answer;
}
}  // namespace

void registerMediaPlayerLibrariesPlugin(embed::PluginRegistrar& registrar) {
  std::setlocale(LC_NUMERIC, "C");
  registrar.channel(kMediaPlayerLibrariesChannel)
      .setHandler([](const std::string& method, const nlohmann::json&) -> Task<nlohmann::json> {
        if (method == "ensureInitialized") {
          // libmpv refuses a handle under any other numeric locale; GTK may have set the user's.
          std::setlocale(LC_NUMERIC, "C");
          co_return nlohmann::json{{"loaded", loadOnce().loaded.load()}};
        }
        if (method != "load") throw embed::MethodNotImplemented(method);
        auto load = [] { return loadAndCheck(); };
        co_return co_await runOnWorker(load);
      });
}

}  // namespace korvel::plugins
