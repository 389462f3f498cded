/*
 * Resolves libmpv's functions with GModule and hands out one table of pointers for the whole
 * process. loadLibmpv() returns the published table when there is one; otherwise it sends
 * loadBlocking() to a worker, which opens the library, fills the table and compares API versions.
 * The pointer is published only after all of that succeeds, so libmpvIfLoaded() sees either null
 * or a complete table.
 */
#include "platform/player/libmpv_api.h"

#include <gmodule.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/core/async.h"

namespace korvel::player {

namespace {

std::atomic<const LibmpvApi*> gLoaded{nullptr};

// Runs on a worker only; the mutex is never taken on the main thread.
const LibmpvApi* loadBlocking() {
  static std::mutex mutex;
  static LibmpvApi api;
  static std::string failure;
  // Set before the attempt, so there is just one per process: after a failure each later call
  // throws the same stored message without trying again.
  static bool tried = false;
  std::lock_guard lock(mutex);
  if (!tried) {
    tried = true;
    GModule* module = nullptr;
    for (const char* name : {"libmpv.so.2", "libmpv.so.1", "libmpv.so"}) {
      module = g_module_open(name, GModuleFlags(G_MODULE_BIND_LAZY | G_MODULE_BIND_LOCAL));
      if (module) break;
    }
    if (!module) {
      failure = std::string("libmpv: ") + g_module_error();
    } else {
      // The table keeps bare addresses into the library, so it must never be unmapped.
      g_module_make_resident(module);
      auto sym = [&](const char* name, auto& slot) {
        gpointer p = nullptr;
        // The first missing symbol names the failure; later ones find the message set and leave it
        // alone.
        if ((!g_module_symbol(module, name, &p) || !p) && failure.empty())
          failure = std::string("libmpv: missing ") + name;
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
      };
#define KORVEL_MPV_SYM(n) sym("mpv_" #n, api.n)
      KORVEL_MPV_SYM(client_api_version);
      KORVEL_MPV_SYM(error_string);
      KORVEL_MPV_SYM(free);
      KORVEL_MPV_SYM(create);
      KORVEL_MPV_SYM(initialize);
      KORVEL_MPV_SYM(terminate_destroy);
      KORVEL_MPV_SYM(set_option_string);
      KORVEL_MPV_SYM(command_node);
      KORVEL_MPV_SYM(set_property);
      KORVEL_MPV_SYM(get_property);
      KORVEL_MPV_SYM(get_property_async);
      KORVEL_MPV_SYM(free_node_contents);
      KORVEL_MPV_SYM(observe_property);
      KORVEL_MPV_SYM(wait_event);
      KORVEL_MPV_SYM(set_wakeup_callback);
      KORVEL_MPV_SYM(render_context_create);
      KORVEL_MPV_SYM(render_context_set_update_callback);
      KORVEL_MPV_SYM(render_context_update);
      KORVEL_MPV_SYM(render_context_render);
      KORVEL_MPV_SYM(render_context_report_swap);
      KORVEL_MPV_SYM(render_context_free);
#undef KORVEL_MPV_SYM
      // The API this code was written against: 2.x (libmpv 0.35).
      if (failure.empty() && (api.client_api_version() >> 16) != (MPV_CLIENT_API_VERSION >> 16))
        failure = "libmpv: client API " + std::to_string(api.client_api_version() >> 16) + ".x, need " +
                  std::to_string(MPV_CLIENT_API_VERSION >> 16) + ".x";
    }
  }
  if (!failure.empty()) throw std::runtime_error(failure);
  return &api;
}

}  // namespace

Task<const LibmpvApi*> loadLibmpv() {
  if (auto* api = gLoaded.load()) co_return api;
  auto load = [] { return loadBlocking(); };
  const LibmpvApi* api = co_await runOnWorker(load);
  // Two first callers may both get here. They store the same address, since loadBlocking() returns
  // its one static table.
  gLoaded.store(api);
  co_return api;
}

const LibmpvApi* libmpvIfLoaded() { return gLoaded.load(); }

}  // namespace korvel::player
