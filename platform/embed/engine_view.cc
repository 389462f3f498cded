#include "platform/embed/engine_view.h"

#include <gtkmm/main.h>

#include <mutex>

#include "platform/core/log.h"

namespace korvel::embed {

detail::GtkmmReady::GtkmmReady() {
  static std::once_flag once;
  std::call_once(once, [] { Gtk::Main::init_gtkmm_internals(); });
}

EngineView::EngineView(std::shared_ptr<const Project> project) : _project(std::move(project)) {
  set_name("EngineView");
  set_can_focus(true);

  const std::string& path = _project->appLibraryPath();
  GModule* module = g_module_open(path.c_str(), G_MODULE_BIND_LAZY);
  gpointer symbol = nullptr;
  if (!module) {
    _loadError = std::string("Failed to load the application library ") + path + ": " + g_module_error();
  } else if (!g_module_symbol(module, "korvel_app_main", &symbol) || !symbol) {
    _loadError = "The application library " + path + " has no entry routine korvel_app_main";
    g_module_close(module);
  } else {
    // The app's objects live until the process ends; the library must never be unloaded.
    g_module_make_resident(module);
    _entry = reinterpret_cast<EntryRoutine>(symbol);
  }
  if (!_loadError.empty()) {
    log(_loadError);
    _errorLabel = std::make_unique<Gtk::Label>(_loadError);
    _errorLabel->set_line_wrap(true);
    _errorLabel->show();
    add(*_errorLabel);
    return;
  }
  // The entry routine runs at the next turn of the loop: by then the creator has placed the view
  // in its window and registered the plugins, so the app never sees a channel without its native
  // half, and window() already answers.
  _entrySource = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer self) -> gboolean {
        auto* view = static_cast<EngineView*>(self);
        view->_entrySource = 0;
        view->runEntry();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

EngineView::~EngineView() {
  if (_entrySource) g_source_remove(_entrySource);
}

void EngineView::runEntry() {
  _entryCalled = true;
  _entry(this);
}

void EngineView::setRoot(Gtk::Widget& widget) {
  if (Gtk::Widget* old = get_child(); old && old != &widget) remove();
  if (get_child() != &widget) add(widget);
  widget.show();
}

// The view holds the keyboard until the app has built its root; from then on Tab belongs to the
// app's controls. A focusable container takes Tab for itself and never passes it to what it holds.
bool EngineView::on_focus(Gtk::DirectionType direction) {
  if (Gtk::Widget* root = get_child(); root && root != _errorLabel.get()) return root->child_focus(direction);
  return Gtk::EventBox::on_focus(direction);
}

Gtk::Window* EngineView::window() { return toplevelOf(*this); }

MethodChannel& EngineView::channel(const std::string& name) { return _registry.channel(name); }

const std::vector<std::string>& EngineView::entryArguments() const { return _project->entryArguments(); }

std::string EngineView::assetsPath() const { return _project->assetsPath(); }

std::unique_ptr<PluginRegistrar> EngineView::registrarFor(const std::string& pluginName) {
  _registry.notePlugin(pluginName);
  return std::make_unique<PluginRegistrar>(pluginName, _registry, *this);
}

}  // namespace korvel::embed
