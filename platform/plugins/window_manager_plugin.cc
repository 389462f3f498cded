/*
 * Reads and changes the toplevel window that holds the view. One WindowManager object serves the
 * channel: each known request first resolves the window and makes sure its state events are
 * watched, then runs the branch for its method. The above and sticky flags are shared between the
 * setters, which store what was asked, and the watcher, which stores what was reported.
 */
#include "platform/plugins/window_manager_plugin.h"

#include <gtk/gtk.h>

#include <memory>
#include <set>
#include <stdexcept>

#include "platform/plugins/plugin_args.h"

namespace korvel::plugins {

namespace {

class WindowManager {
 public:
  explicit WindowManager(Gtk::Widget& view) : _view(view) {}
  // The handler captures this and the window may outlive this object, so the connection has to go
  // first.
  ~WindowManager() { _stateWatch.disconnect(); }

  Task<nlohmann::json> handle(std::string method, nlohmann::json args);

 private:
  Gtk::Window& window(const std::string& method);

  Gtk::Widget& _view;
  // Only compared with the current toplevel, to notice that the view has changed windows.
  Gtk::Window* _watched = nullptr;
  sigc::connection _stateWatch;
  bool _alwaysOnTop = false;
  bool _allWorkspaces = false;
  bool _titleBarHidden = false;
};

// Looks the toplevel up on each call, since the view can be moved to another window. When it
// differs from the last one, the watch moves with it, so events of the old window no longer change
// the flags.
Gtk::Window& WindowManager::window(const std::string& method) {
  Gtk::Window* w = embed::toplevelOf(_view);
  if (!w) throw std::runtime_error(method + ": the view is not in a window");
  if (w != _watched) {
    _stateWatch.disconnect();
    _watched = w;
    _stateWatch = w->signal_window_state_event().connect(
        [this](GdkEventWindowState* event) {
          // An event carries the whole window state, but only bits that changed are copied. After
          // setAlwaysOnTop stores true, an event about focus alone therefore does not overwrite
          // it.
          if (event->changed_mask & GDK_WINDOW_STATE_ABOVE)
            _alwaysOnTop = event->new_window_state & GDK_WINDOW_STATE_ABOVE;
          if (event->changed_mask & GDK_WINDOW_STATE_STICKY)
            _allWorkspaces = event->new_window_state & GDK_WINDOW_STATE_STICKY;
          // False lets the event go on to the window's other handlers.
          return false;
        },
        false);
  }
  return *w;
}

Task<nlohmann::json> WindowManager::handle(std::string method, nlohmann::json args) {
  // Checked before the window is looked up, so an unknown method is reported as such even when the
  // view is in no window. A new branch below needs its name here as well.
  static const std::set<std::string> known{
      "ensureInitialized", "isAlwaysOnTop", "setAlwaysOnTop", "isVisibleOnAllWorkspaces",
      "setVisibleOnAllWorkspaces", "getTitleBarStyle", "setTitleBarStyle", "getSize", "setSize",
      "getPosition", "setPosition"};
  if (!known.count(method)) throw embed::MethodNotImplemented(method);
  Gtk::Window& w = window(method);
  if (method == "ensureInitialized") co_return nullptr;
  if (method == "isAlwaysOnTop") co_return _alwaysOnTop;
  if (method == "setAlwaysOnTop") {
    // A missing or mistyped value throws before the assignment, which leaves the flag as it was.
    _alwaysOnTop = requireBool(args, method, "value");
    w.set_keep_above(_alwaysOnTop);
    co_return nullptr;
  }
  if (method == "isVisibleOnAllWorkspaces") co_return _allWorkspaces;
  if (method == "setVisibleOnAllWorkspaces") {
    _allWorkspaces = requireBool(args, method, "value");
    if (_allWorkspaces) w.stick();
    else w.unstick();
    co_return nullptr;
  }
  if (method == "getTitleBarStyle") co_return _titleBarHidden ? "hidden" : "normal";
  if (method == "setTitleBarStyle") {
    std::string style = requireString(args, method, "style");
    // Rejected before anything is stored, so the remembered style stays in step with the window.
    if (style != "hidden" && style != "normal")
      throw ArgumentError(method + ": \"style\": expected \"hidden\" or \"normal\", got \"" + style + "\"");
    _titleBarHidden = style == "hidden";
    // A header bar is our own title bar: hide it. A plain title belongs to the window manager.
    if (GtkWidget* titlebar = gtk_window_get_titlebar(w.gobj()))
      gtk_widget_set_visible(titlebar, !_titleBarHidden);
    else
      w.set_decorated(!_titleBarHidden);
    co_return nullptr;
  }
  if (method == "getSize") {
    int width = 0, height = 0;
    w.get_size(width, height);
    co_return nlohmann::json{{"width", width}, {"height", height}};
  }
  if (method == "setSize") {
    long long width = requireInt(args, method, "width"), height = requireInt(args, method, "height");
    // The range is tested while the values are still long long; cast first, 4294967297 would turn
    // into 1 and pass.
    if (width <= 0 || height <= 0 || width > 1 << 16 || height > 1 << 16)
      throw ArgumentError(method + ": width and height must be between 1 and 65536");
    w.resize(int(width), int(height));
    co_return nullptr;
  }
  if (method == "getPosition") {
    int x = 0, y = 0;
    w.get_position(x, y);
    co_return nlohmann::json{{"x", x}, {"y", y}};
  }
  if (method == "setPosition") {
    long long x = requireInt(args, method, "x"), y = requireInt(args, method, "y");
    // Negative coordinates are accepted, from -65536 up to 65536, and again the test comes before
    // the narrowing.
    if (x < -(1 << 16) || x > 1 << 16 || y < -(1 << 16) || y > 1 << 16)
      throw ArgumentError(method + ": position out of range");
    w.move(int(x), int(y));
    co_return nullptr;
  }
  throw embed::MethodNotImplemented(method);  // unreachable while `known` lists every branch
}

}  // namespace

void registerWindowManagerPlugin(embed::PluginRegistrar& registrar) {
  // The handler shares ownership of the manager, which keeps the flags alive between calls.
  auto manager = std::make_shared<WindowManager>(registrar.view());
  registrar.channel(kWindowManagerChannel)
      .setHandler([manager](const std::string& method, const nlohmann::json& args) {
        return manager->handle(method, args);
      });
}

}  // namespace korvel::plugins
