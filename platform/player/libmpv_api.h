#pragma once
// libmpv's entry points, looked up at run time: the library and the codecs behind it load only when
// the first video is opened, never at start-up.
#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include "platform/core/task.h"

namespace korvel::player {

struct LibmpvApi {
  decltype(&mpv_client_api_version) client_api_version = nullptr;
  decltype(&mpv_error_string) error_string = nullptr;
  decltype(&mpv_free) free = nullptr;
  decltype(&mpv_create) create = nullptr;
  decltype(&mpv_initialize) initialize = nullptr;
  decltype(&mpv_terminate_destroy) terminate_destroy = nullptr;
  decltype(&mpv_set_option_string) set_option_string = nullptr;
  decltype(&mpv_command_node) command_node = nullptr;
  decltype(&mpv_set_property) set_property = nullptr;
  decltype(&mpv_get_property) get_property = nullptr;
  decltype(&mpv_get_property_async) get_property_async = nullptr;
  decltype(&mpv_free_node_contents) free_node_contents = nullptr;
  decltype(&mpv_observe_property) observe_property = nullptr;
  decltype(&mpv_wait_event) wait_event = nullptr;
  decltype(&mpv_set_wakeup_callback) set_wakeup_callback = nullptr;
  decltype(&mpv_render_context_create) render_context_create = nullptr;
  decltype(&mpv_render_context_set_update_callback) render_context_set_update_callback = nullptr;
  decltype(&mpv_render_context_update) render_context_update = nullptr;
  decltype(&mpv_render_context_render) render_context_render = nullptr;
  decltype(&mpv_render_context_report_swap) render_context_report_swap = nullptr;
  decltype(&mpv_render_context_free) render_context_free = nullptr;
};

// Loads libmpv on a worker (the first call; later ones end at once) and returns its table.
// Fails with the loader's own message when the library or one of its symbols is missing.
Task<const LibmpvApi*> loadLibmpv();

// The table once loadLibmpv() has succeeded, else null. Never blocks.
const LibmpvApi* libmpvIfLoaded();

}  // namespace korvel::player
