/*
 * Keeps the channels of one view by name and records which plugin asked for which. A registrar
 * notes the name under its plugin first, then fetches the channel from the shared registry, so two
 * plugins naming the same channel get the same object.
 */
#include "platform/embed/plugin_registrar.h"

namespace korvel::embed {

MethodChannel& ChannelRegistry::channel(const std::string& name) {
  // Indexing leaves an empty slot for a new name. The channel sits behind a pointer, so references
  // handed out stay valid as the map grows.
  auto& slot = _channels[name];
  if (!slot) slot = std::make_unique<MethodChannel>(name);
  return *slot;
}

MethodChannel* ChannelRegistry::find(const std::string& name) {
  auto it = _channels.find(name);
  return it == _channels.end() ? nullptr : it->second.get();
}

void ChannelRegistry::notePlugin(const std::string& pluginName) { _plugins.push_back(pluginName); }

void ChannelRegistry::noteChannelOf(const std::string& pluginName, const std::string& channelName) {
  auto range = _pluginChannels.equal_range(pluginName);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == channelName) return;
  _pluginChannels.emplace(pluginName, channelName);
}

std::vector<std::string> ChannelRegistry::channelsOf(const std::string& pluginName) const {
  std::vector<std::string> out;
  auto range = _pluginChannels.equal_range(pluginName);
  for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
  return out;
}

MethodChannel& PluginRegistrar::channel(const std::string& name) {
  _registry.noteChannelOf(_pluginName, name);
  return _registry.channel(name);
}

Gtk::Window* toplevelOf(Gtk::Widget& widget) {
  // Without a toplevel ancestor GTK returns the topmost widget itself, hence the second test.
  Gtk::Widget* top = widget.get_toplevel();
  if (!top || !top->get_is_toplevel()) return nullptr;
  return dynamic_cast<Gtk::Window*>(top);
}

}  // namespace korvel::embed
