/*
 * Mirrors the window's always-on-top state in a pin icon and changes it through asynchronous calls
 * on the window-manager channel. Construction asks for the state once, and a click spawns
 * toggle(), which asks the window again, applies the opposite and lets showState() redraw. The
 * coroutines can outlive the button, so they check an Alive watch before they touch its members
 * after an await.
 */
#include "app/features/doc_viewer/video/widgets/always_on_top_button.h"

#include "platform/core/log.h"

namespace korvel {

AlwaysOnTopButton::AlwaysOnTopButton(embed::MethodChannel* windowManager) : _windowManager(windowManager) {
  set_name("Always on top");
  set_tooltip_text("Always on top");
  get_accessible()->set_name("Always on top");
  set_relief(Gtk::RELIEF_NONE);
  _icon.set_pixel_size(22);
  add(_icon);
  showState();
  signal_clicked().connect([this] { spawn(toggle()); });
  if (!_windowManager) return;
  // The lambda captures nothing because captures would die with the closure while the coroutine is
  // suspended; parameters live in the coroutine's own frame.
  auto ask = [](AlwaysOnTopButton* self, Alive::Watch watch) -> Task<void> {
    try {
      nlohmann::json answer = co_await self->_windowManager->invoke("isAlwaysOnTop");
      if (!watch) co_return;
      self->_onTop = answer.is_boolean() && answer.get<bool>();
      self->showState();
    } catch (const std::exception& e) {
      log(std::string("always on top: ") + e.what());
    }
  };
  spawn(ask(this, _alive.watch()));
}

void AlwaysOnTopButton::showState() {
  // The theme has one pin: on top it sits on a filled disc, otherwise inside an outline.
  _icon.set_from_icon_name("view-pin-symbolic", Gtk::ICON_SIZE_BUTTON);
  _icon.set_pixel_size(22);
  auto style = get_style_context();
  style->remove_class(_onTop ? "korvel-pin-outlined" : "korvel-pin-filled");
  style->add_class(_onTop ? "korvel-pin-filled" : "korvel-pin-outlined");
  get_accessible()->set_description(_onTop ? "On" : "Off");
}

Task<void> AlwaysOnTopButton::toggle() {
  // A click during a running toggle is dropped, not queued.
  if (!_windowManager || _busy) co_return;
  _busy = true;
  auto watch = _alive.watch();
  // Copied before the first await, since the member cannot be read once the button is gone.
  auto* wm = _windowManager;
  try {
    nlohmann::json now = co_await wm->invoke("isAlwaysOnTop");
    bool onTop = now.is_boolean() && now.get<bool>();
    if (onTop) {
      co_await wm->invoke("setAlwaysOnTop", {{"value", false}});
      co_await wm->invoke("setTitleBarStyle", {{"style", "normal"}});
      // Only the member write depends on the watch, so the remaining window calls still run after
      // the button is destroyed.
      if (watch) _onTop = false;
      co_await wm->invoke("setVisibleOnAllWorkspaces", {{"value", false}});
    } else {
      co_await wm->invoke("setAlwaysOnTop", {{"value", true}});
      co_await wm->invoke("setVisibleOnAllWorkspaces", {{"value", true}});
      co_await wm->invoke("setTitleBarStyle", {{"style", "hidden"}});
      if (watch) _onTop = true;
    }
  } catch (const std::exception& e) {
    // The window could not be asked: nothing changes.
    log(std::string("always on top: ") + e.what());
  }
  // Reached after a failure too, so _busy is released and the next click works.
  if (!watch) co_return;
  _busy = false;
  showState();
}

}  // namespace korvel
