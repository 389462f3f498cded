/*
 * Draws a Player's video into a GTK GL area through libmpv's render API. Realizing the widget
 * makes a render context, at once if the player has started and otherwise on its started signal,
 * and registers the area as the renderer. From then on libmpv's update callback posts to the main
 * loop, which queues a redraw, and on_render draws into GTK's framebuffer. Unrealizing and
 * destruction both end in releaseRenderer, so it has to tolerate repeated calls.
 */
#include "platform/player/video_area.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <epoxy/glx.h>
#include <gdk/gdkx.h>

#include <atomic>

#include "platform/core/async.h"
#include "platform/core/log.h"

namespace korvel::player {

// Held by shared_ptr so that a posted redraw can outlive the area; `area` is nulled by the
// destructor, and `posted` is true while a redraw request waits in the main loop.
struct VideoArea::Link : std::enable_shared_from_this<VideoArea::Link> {
  std::atomic<VideoArea*> area{nullptr};
  std::atomic<bool> posted{false};
};

namespace {
void* getProcAddress(void*, const char* name) {
  // libepoxy resolves for whichever context GDK made current (GLX on X11, EGL on Wayland).
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default()))
    return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
  return reinterpret_cast<void*>(eglGetProcAddress(name));
}
}  // namespace

VideoArea::VideoArea(std::shared_ptr<Player> player) : _player(std::move(player)), _link(std::make_shared<Link>()) {
  set_name("VideoArea");
  set_hexpand(true);
  set_vexpand(true);
  // GTK then keeps showing the last picture until queue_render asks for a new one.
  set_auto_render(false);
  set_has_alpha(false);
  _link->area = this;
}

VideoArea::~VideoArea() {
  _started.disconnect();
  // Must happen here: once the base destructor runs, this class's on_unrealize override is no
  // longer reached.
  releaseRenderer();
  _link->area = nullptr;
}

void VideoArea::on_realize() {
  Gtk::GLArea::on_realize();
  if (_player->started()) {
    makeRenderContext();
  } else {
    _started = _player->signalStarted().connect([this] { makeRenderContext(); });
  }
}

void VideoArea::on_unrealize() {
  // Before the base call, which drops the GL context that freeing the render context needs.
  releaseRenderer();
  Gtk::GLArea::on_unrealize();
}

void VideoArea::makeRenderContext() {
  _started.disconnect();
  // The started signal can arrive after the area was unrealized, because on_unrealize leaves that
  // connection in place.
  if (_render || !_player->handle() || !get_realized()) return;
  make_current();
  if (has_error()) {
    log("video: no GL context; playing without a picture");
    _player->rendererFailed();
    return;
  }
  const LibmpvApi* api = _player->api();
  mpv_opengl_init_params gl{&getProcAddress, nullptr};
  char apiType[] = MPV_RENDER_API_TYPE_OPENGL;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, apiType},
                               {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  int rc = api->render_context_create(&_render, _player->handle(), params);
  if (rc < 0) {
    log(std::string("video: render context failed: ") + api->error_string(rc));
    _render = nullptr;
    _player->rendererFailed();
    return;
  }
  // libmpv gets a raw pointer, which stays valid because releaseRenderer clears the callback
  // before _link can go.
  api->render_context_set_update_callback(_render, &VideoArea::onUpdate, _link.get());
  _player->attachRenderer(this);
}

void VideoArea::releaseRenderer() {
  if (!_render) return;
  _player->detachRenderer(this);
  const LibmpvApi* api = _player->api();
  if (get_realized()) make_current();
  api->render_context_set_update_callback(_render, nullptr, nullptr);
  api->render_context_free(_render);
  _render = nullptr;
}

void VideoArea::onUpdate(void* data) {
  // On libmpv's thread: hand one redraw request at a time to the main loop.
  auto* raw = static_cast<Link*>(data);
  if (raw->posted.exchange(true)) return;
  // The redraw may run after the area is gone; the link it holds says so.
  std::shared_ptr<Link> link = raw->shared_from_this();
  postToMainLoop([link] {
    // Cleared before asking for the update, so a callback arriving from here on posts again
    // instead of being lost.
    link->posted = false;
    if (VideoArea* area = link->area.load()) {
      // The context may have been released between the post and this turn.
      if (area->_render && (area->_player->api()->render_context_update(area->_render) & MPV_RENDER_UPDATE_FRAME)) {
        area->_frameQueued = true;
        area->queue_render();
      }
    }
  });
}

bool VideoArea::on_render(const Glib::RefPtr<Gdk::GLContext>&) {
  if (!_render) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    return true;
  }
  int scale = get_scale_factor();
  GLint fbo = 0;
  // GTK draws a GLArea into a framebuffer of its own, so the bound one is looked up rather than
  // assumed to be 0.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
  // GTK sizes are logical: a 640x360 area at scale 2 is drawn as 1280x720 pixels.
  mpv_opengl_fbo target{fbo, get_allocated_width() * scale, get_allocated_height() * scale, 0};
  int flip = 1;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &target},
                               {MPV_RENDER_PARAM_FLIP_Y, &flip},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  _player->api()->render_context_render(_render, params);
  // GTK also renders for other reasons, such as a resize; only draws that follow a libmpv frame
  // are counted.
  if (_frameQueued) {
    _frameQueued = false;
    ++_frames;
    _frameDrawn.emit();
  }
  return true;
}

}  // namespace korvel::player
