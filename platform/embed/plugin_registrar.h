#pragma once
// The plugin registry of one view, and the registrar a plugin's registration routine is given.
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/embed/method_channel.h"

namespace korvel::embed {

// Channels by name, plus the order in which plugins registered and what each created.
class ChannelRegistry {
 public:
  MethodChannel& channel(const std::string& name);  // creates if missing
  MethodChannel* find(const std::string& name);

  void notePlugin(const std::string& pluginName);
  void noteChannelOf(const std::string& pluginName, const std::string& channelName);

  const std::vector<std::string>& plugins() const { return _plugins; }
  std::vector<std::string> channelsOf(const std::string& pluginName) const;

 private:
  std::map<std::string, std::unique_ptr<MethodChannel>> _channels;
  std::vector<std::string> _plugins;
  std::multimap<std::string, std::string> _pluginChannels;
};

// Handed to one plugin's registration routine and released right after it.
class PluginRegistrar {
 public:
  PluginRegistrar(std::string pluginName, ChannelRegistry& registry, Gtk::Widget& view)
      : _pluginName(std::move(pluginName)), _registry(registry), _view(view) {}
  PluginRegistrar(const PluginRegistrar&) = delete;
  PluginRegistrar& operator=(const PluginRegistrar&) = delete;

  const std::string& pluginName() const { return _pluginName; }
  // The channel of this plugin, created in the view's registry if missing.
  MethodChannel& channel(const std::string& name);
  // The view's widget; it outlives every channel handler of its registry.
  Gtk::Widget& view() { return _view; }

 private:
  std::string _pluginName;
  ChannelRegistry& _registry;
  Gtk::Widget& _view;
};

class PluginRegistry {
 public:
  virtual ~PluginRegistry() = default;
  virtual std::unique_ptr<PluginRegistrar> registrarFor(const std::string& pluginName) = 0;
};

// The toplevel window holding `widget`, or null while it is not inside one.
Gtk::Window* toplevelOf(Gtk::Widget& widget);

}  // namespace korvel::embed
