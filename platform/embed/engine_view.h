#pragma once
// The GTK control that hosts the app library: creating it loads the library and schedules its
// entry routine; it is also the plugin registry of that app instance.
#include <gmodule.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <memory>
#include <string>

#include "platform/embed/app_host.h"
#include "platform/embed/plugin_registrar.h"
#include "platform/embed/project.h"

namespace korvel::embed {

namespace detail {
// gtkmm's tables must be set up before the first gtkmm widget is built; a base listed before
// Gtk::EventBox does that even when the runner only used GTK's C interface so far.
struct GtkmmReady {
  GtkmmReady();
};
}  // namespace detail

class EngineView : private detail::GtkmmReady, public Gtk::EventBox, public AppHost, public PluginRegistry {
 public:
  explicit EngineView(std::shared_ptr<const Project> project);
  ~EngineView() override;

  // AppHost
  void setRoot(Gtk::Widget& widget) override;
  Gtk::Window* window() override;
  MethodChannel& channel(const std::string& name) override;
  const std::vector<std::string>& entryArguments() const override;
  std::string assetsPath() const override;

  // PluginRegistry
  std::unique_ptr<PluginRegistrar> registrarFor(const std::string& pluginName) override;

  const ChannelRegistry& registry() const { return _registry; }
  // Whether the entry routine has been called; an empty error means the library loaded.
  bool entryCalled() const { return _entryCalled; }
  const std::string& loadError() const { return _loadError; }

 protected:
  bool on_focus(Gtk::DirectionType direction) override;

 private:
  using EntryRoutine = void (*)(AppHost*);
  void runEntry();

  std::shared_ptr<const Project> _project;
  ChannelRegistry _registry;
  EntryRoutine _entry = nullptr;
  guint _entrySource = 0;
  bool _entryCalled = false;
  std::string _loadError;
  std::unique_ptr<Gtk::Label> _errorLabel;
};

}  // namespace korvel::embed
